// swconv: converts a code page 866 DOS text file into SW 3.0 input, each Russian letter
// written as an SW Unicode escape "\UNICODE{0x...}", the marker "\QTP{Текст}" dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#if __STDC_HOSTED__
#include <string>
#endif

#include "common/standard_options.h"
#include "dos/dos.h"
#include "dos/textfile.h"

namespace swconv {

// Characters of a line that are read; the rest of a longer line is lost.
inline constexpr std::size_t kLineCapacity = 255;

// "\UNICODE{0x" + the code point in at least three lowercase hexadecimal digits + "}": 15
// characters below U+1000, 16 below U+10000 (the most that code page 866 needs: its line
// drawing signs, №, √ and ∙), 18 for the last code point, U+10FFFF.
inline constexpr std::size_t kEscapeLength = 15;
inline constexpr std::size_t kMinimumEscapeDigits = 3;
inline constexpr std::size_t kMaxCp866EscapeLength = 16;
inline constexpr std::size_t kMaxEscapeLength = 18;

// What is written for one code page 866 byte: its escape, or the byte itself. The text has
// room for the longest escape, so that the converter can copy all of it at once and move on
// by the length.
struct EscapeEntry {
    char text[kMaxCp866EscapeLength];
    unsigned char length;
};

// The escape texts of all 256 bytes, built once at compile time.
extern const std::array<EscapeEntry, 256> kEscapeTable;

// The text written for one code page 866 byte: for the bytes from 0x80 up (letters, signs and
// line drawing) the SW Unicode escape of the code point that code page 866 gives the byte,
// otherwise (ASCII) the byte itself.
std::string_view LetterEscape(unsigned char byte);

// The text written for one Unicode character, at out: the escape of a code point from U+0080
// up, otherwise the character as its one ASCII byte. Gives the length.
std::size_t CharacterEscape(char32_t codePoint, std::span<char, kMaxEscapeLength> out);

// Room for the output name of any input that a run can open: the longest name the system
// takes (32,767 characters on Windows with its long-name prefix, 127 in a DOS command tail)
// with "sw" put in.
#if __STDC_HOSTED__
inline constexpr std::size_t kOutputNameCapacity = 32767 + 2;
#else
inline constexpr std::size_t kOutputNameCapacity = 127 + 2;
#endif

// The number of characters of the output name for an argument.
std::size_t OutputNameLength(std::string_view argument,
                             std::string_view separators = dos::kFolderSeparators);

// The output name for an argument, beside the input: the folder part (everything up to the
// last of the separators) as written, then the file's own name with "sw" put in: its first
// min(6, k) characters, k the number before its first ".", then "sw", then the name from its
// first "." on. A name without "." gives its first min(6, length) characters and "sw". Where
// names may be UTF-8 (dos::kNamesMayBeUtf8) and the file's name is valid UTF-8, characters are
// UTF-8 characters, never split; elsewhere, and for any other name, they are bytes.
// Written into name, which must hold OutputNameLength(argument) characters; the view is of
// name.
std::string_view DeriveOutputName(std::string_view argument, std::span<char> name,
                                  std::string_view separators = dos::kFolderSeparators);
#if __STDC_HOSTED__
// The same name as a string.
std::string DeriveOutputName(std::string_view argument,
                             std::string_view separators = dos::kFolderSeparators);
#endif

// Writes the converted text of one line of code page 866 bytes (without its line end) to
// output: the marker "\QTP{Текст}" dropped where a pass begins at it, every other character
// through LetterEscape. Gives the error of a failed write.
dos::Status ConvertLine(std::string_view line, dos::TextWriter& output);

// The same for a line of Unicode characters (a UTF-8 line decoded): the marker dropped as its
// eleven characters, every other character through CharacterEscape.
dos::Status ConvertCharacters(std::span<const char32_t> line, dos::TextWriter& output);

// The whole run on the input file's name, the program's first argument as given; gives the
// exit code. An empty name gives the usage line. Failures are reported on standard output by
// the run-time error report, with the location of the check that met them, and on standard
// error by a line that names the file and the reason (dos::Failures). A UTF-8 input is
// read as UTF-8 (dos::TextReader::ReadEncoding). A run that completes tells on standard
// error that the input was read as UTF-8, and warns when lines were cut; where its screen was
// drawn aside (a terminal), it says first on standard output what it wrote (dos::EndScreen).
int Run(const dos::Dos& dos, std::string_view argument);

// Answers --help (the usage line) or --version on standard output, each ended by CR LF, and
// gives the exit code: 0, or the error number of a failed write after its report.
int Answer(const dos::Dos& dos, common::StandardOption option);

// Says on standard output what swconv is and how it is used (kIntroduction), for a run started
// with no file in a console window of its own, as by a double click; gives the exit code of a
// run without a file (kRefusedExitCode), or the error number of a failed write after its report.
int Introduce(const dos::Dos& dos);

// The fixed texts, as code page 866 bytes.
// "Конвертер текстов DOS в формат SW 3.0"
inline constexpr std::string_view kBanner =
    "\x8A\xAE\xAD\xA2\xA5\xE0\xE2\xA5\xE0 \xE2\xA5\xAA\xE1\xE2\xAE\xA2 DOS \xA2 "
    "\xE4\xAE\xE0\xAC\xA0\xE2 SW 3.0";
// "(c) Коллектив разработчиков cyrtools"
inline constexpr std::string_view kCredit =
    "(c) \x8A\xAE\xAB\xAB\xA5\xAA\xE2\xA8\xA2 \xE0\xA0\xA7\xE0\xA0\xA1\xAE\xE2\xE7\xA8\xAA\xAE"
    "\xA2 cyrtools";
// "Строка ... "
inline constexpr std::string_view kLineLabel = "\x91\xE2\xE0\xAE\xAA\xA0 ... ";
// "\QTP{Текст}"
inline constexpr std::string_view kMarker = "\\QTP{\x92\xA5\xAA\xE1\xE2}";
// The same marker as Unicode characters, as a UTF-8 text holds it.
inline constexpr std::u32string_view kMarkerCharacters = U"\\QTP{\u0422\u0435\u043A\u0441\u0442}";
inline constexpr std::string_view kNameInsert = "sw";
// The name that begins the warnings on standard error.
inline constexpr std::string_view kProgramName = "swconv";
// What became of the bytes of a UTF-8 input that were not UTF-8, in the closing line.
inline constexpr std::string_view kNotUtf8Fate = "read as code page 866";
inline constexpr std::string_view kUsage =
    "Usage: swconv FILE.TXT (converts it into FILEsw.TXT)\r\n";
// What a user who started swconv by a double click is told, in place of the usage line.
// Its lines fit the 80 columns of a console window.
inline constexpr std::string_view kIntroduction =
    "swconv converts a DOS text file, in code page 866 or UTF-8, into SW 3.0 input:\r\n"
    "every Russian letter and sign becomes its SW Unicode escape \\UNICODE{0x...}.\r\n"
    "It needs the name of the file. In a command prompt window, run\r\n"
    "    swconv FILE.TXT\r\n"
    "which writes FILEsw.TXT beside it; or drop the file on swconv.exe.\r\n"
    "swconv --help tells the usage line.\r\n";
// The refusal of an output that would be the input: the first part, the output name, the rest.
inline constexpr std::string_view kSameFileStart = "swconv: the output file ";
inline constexpr std::string_view kSameFileEnd =
    " would be the input file itself; nothing converted.\r\n";

// Where the texts stand on the screen (column, row).
inline constexpr int kTextColumn = 24;
inline constexpr int kBannerRow = 11;
inline constexpr int kCreditRow = 12;
inline constexpr int kLabelRow = 13;
inline constexpr int kCounterColumn = 52;
// Where the screen paces its redrawing (dos::Screen::RedrawClock), the line counter is drawn
// again at most every 50 ms, 20 times a second: as often as a person can read a changing
// figure, and a few dozen cursor moves a second cost a terminal nothing beside the run, where
// one for every line made a run on a terminal some 20 times slower than redirected (the
// benchmark's job terminal). The last count is always drawn before the screen is left.
inline constexpr std::uint64_t kCounterRedrawMilliseconds = 50;

// Exit code of a run that did nothing: no argument, or an output that would be the input.
inline constexpr int kRefusedExitCode = 1;

// The check sites of the run, each with its own location in the run-time error report and
// what it tells on standard error.
namespace site {
inline constexpr dos::Site kAnswer{{0x0001, 0x0008}, "write", dos::Target::kStandardOutput};
inline constexpr dos::Site kClearAtStart{{0x0001, 0x0010}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kPlaceBanner{{0x0001, 0x0020}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kWriteBanner{{0x0001, 0x0028}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kEndBannerLine{{0x0001, 0x0030}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kPlaceCredit{{0x0001, 0x0040}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kWriteCredit{{0x0001, 0x0048}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kEndCreditLine{{0x0001, 0x0050}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kOpenInput{{0x0001, 0x0060}, "open", dos::Target::kInput};
inline constexpr dos::Site kCreateOutput{{0x0001, 0x0070}, "create", dos::Target::kOutput};
inline constexpr dos::Site kPlaceLabel{{0x0001, 0x0080}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kWriteLabel{{0x0001, 0x0088}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kEndTest{{0x0001, 0x0090}, "read", dos::Target::kInput};
inline constexpr dos::Site kReadLine{{0x0001, 0x00A0}, "read", dos::Target::kInput};
inline constexpr dos::Site kPlaceCounter{{0x0001, 0x00B0}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kWriteCounter{{0x0001, 0x00B8}, "draw on", dos::Target::kScreen};
inline constexpr dos::Site kConvertLine{{0x0001, 0x00C0}, "write", dos::Target::kOutput};
inline constexpr dos::Site kWriteLineEnd{{0x0001, 0x00D0}, "write", dos::Target::kOutput};
inline constexpr dos::Site kCloseInput{{0x0001, 0x00E0}, "close", dos::Target::kInput};
// The output's last block is written when it is closed: a full disk shows there, at the
// close's location.
inline constexpr dos::Site kFlushOutput{{0x0001, 0x00F0}, "write", dos::Target::kOutput};
inline constexpr dos::Site kCloseOutput{{0x0001, 0x00F0}, "close", dos::Target::kOutput};
inline constexpr dos::Site kClearAtEnd{{0x0001, 0x0100}, "draw on", dos::Target::kScreen};
}  // namespace site

}  // namespace swconv
