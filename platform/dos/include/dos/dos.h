// The DOS layer: what the DOS tools expect of their platform, as an interface.
//
// The programs see only the abstract FileSystem, Screen and StandardOutput below, bundled
// in a Dos record. The operating-system implementations live in posix.h, win32.h and msdos.h
// (DOS itself, a freestanding build); tests use the in-memory one of memory.h. Every
// operation gives a Status holding a DOS error number, so that the program can test it at
// once and report the failure with its own location.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#if __STDC_HOSTED__
#include <string>
#endif

namespace dos {

// The characters that end the folder part of a file name on the system the program is built
// for: "/" on POSIX; on Windows and DOS also the backslash and the ":" after a drive letter.
#if defined(_WIN32) || defined(CYR_MSDOS)
inline constexpr std::string_view kFolderSeparators = "\\/:";
#else
inline constexpr std::string_view kFolderSeparators = "/";
#endif

// Whether file names may be UTF-8 text on the system the program is built for: on POSIX a
// name is bytes, and today's systems write them in UTF-8; on Windows the DOS tools see names
// in code page 866, one byte a character, and on DOS they are code page 866.
#if defined(_WIN32) || defined(CYR_MSDOS)
inline constexpr bool kNamesMayBeUtf8 = false;
#else
inline constexpr bool kNamesMayBeUtf8 = true;
#endif

// DOS error numbers as the tools report them.
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kDiskWriteFault = 101;  // fewer bytes written than asked
inline constexpr int kBrokenPipe = 109;      // written to a pipe that no one reads any more
inline constexpr int kInvalidName = 123;     // a name Windows cannot take
inline constexpr int kCriticalBase = 150;    // 150 + the critical-error code
inline constexpr int kWriteProtected = 150;
inline constexpr int kDriveNotReady = 152;
inline constexpr int kGeneralFailure = 162;

// Exit code of a run ended by Ctrl-C.
inline constexpr int kBreakExitCode = 255;

// The result of one operation: 0 when it succeeded, otherwise the DOS error number.
struct [[nodiscard]] Status {
    int error = 0;

    bool ok() const { return error == 0; }
    static Status Ok() { return Status{0}; }
};

// A check site in a program, shown as "SSSS:OOOO" in the run-time error report.
struct Location {
    std::uint16_t segment;
    std::uint16_t offset;
};

// A file opened through a FileSystem.
using Handle = int;

// Files by handle. Names are passed as typed, byte for byte.
class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // Opens an existing file for reading, with read access only.
    virtual Status OpenRead(std::string_view name, Handle& handle) = 0;
    // Gives the handle of standard input; nothing is opened.
    virtual Status StandardInput(Handle& handle) = 0;
    // Creates a file for writing; an existing file of that name is emptied.
    virtual Status Create(std::string_view name, Handle& handle) = 0;
    // Reads up to buffer.size() bytes; count 0 means the end of the file.
    virtual Status Read(Handle handle, std::span<char> buffer, std::size_t& count) = 0;
    // Writes all the bytes; fewer written than asked is error 101.
    virtual Status Write(Handle handle, std::span<const char> bytes) = 0;
    virtual Status Close(Handle handle) = 0;
    // True when name currently names the very file open as handle (any spelling or link of
    // it). False when name names nothing or another file.
    virtual bool IsSameFile(Handle handle, std::string_view name) = 0;
};

// A clock that never goes back, in milliseconds from a start of its own.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual std::uint64_t Milliseconds() = 0;
};

// The text screen: 80 columns by 25 rows, cursor positions counted from 1 at the top left.
// Texts are code page 866 bytes. On DOS the screen is the display itself. Where it is the
// user's terminal or console window, the first drawing puts the user's own screen aside and
// the run draws on a screen of its own (the terminal's alternate screen, a console screen
// buffer of the program's) until Leave gives the user's screen back as it was.
class Screen {
  public:
    virtual ~Screen() = default;

    // Clears the whole screen and puts the cursor in the top-left corner.
    virtual Status Clear() = 0;
    virtual Status Place(int column, int row) = 0;
    // Writes text at the cursor, which moves on past it.
    virtual Status Write(std::string_view text) = 0;
    // Ends the line: the cursor goes to column 1 of the next row.
    virtual Status EndLine() = 0;

    // Gives the user's screen back, its cursor shown, when the run's own screen stands, and
    // does nothing otherwise, so that every way out of a run may call it. The run's screen is
    // gone afterwards even when the call fails; the next drawing would take a fresh one.
    virtual Status Leave() { return Status::Ok(); }
    // True when what is drawn goes to a screen of the run's own that Leave takes away: a run
    // then tells on standard output what it did once the user's screen is back.
    virtual bool DrawsAside() const { return false; }
    // The clock that paces a figure which changes often, such as a line count, so that it is
    // redrawn a few times a second rather than at every change (a terminal takes far longer
    // to draw a figure than a run takes to count a line); null where every change may be
    // drawn as it comes, as on DOS, where a BIOS write costs little.
    virtual Clock* RedrawClock() { return nullptr; }
};

// Standard output (or standard error) as a byte stream: run-time error reports and messages go
// to standard output, warnings about the input and the failure lines (Failures) to standard
// error. Where the screen is drawn aside, a write first gives the user's screen back
// (Screen::Leave), so that nothing the user is told vanishes with the run's screen.
class StandardOutput {
  public:
    virtual ~StandardOutput() = default;
    virtual Status Write(std::string_view bytes) = 0;
};

// What a DOS program is given to work with.
struct Dos {
    FileSystem& files;
    Screen& screen;
    StandardOutput& output;
    StandardOutput& errors;  // standard error
};

#if __STDC_HOSTED__
#ifndef _WIN32
// The arguments of a hosted run, as the shell passed them (on DOS, msdos.h reads the PSP's
// command tail; on Windows, win32.h reads the UTF-16 command line).
class CommandLine {
  public:
    CommandLine(int argumentCount, char** arguments)
        : firstArgument_(argumentCount >= 2 ? arguments[1] : ""),
          onlyArgument_(argumentCount == 2 ? arguments[1] : "") {}
    // The first argument whole, blanks and every other character included; empty when there
    // is none. Further arguments are not looked at.
    std::string_view firstArgument() const { return firstArgument_; }
    // The argument when there is exactly one, else empty.
    std::string_view onlyArgument() const { return onlyArgument_; }

  private:
    std::string_view firstArgument_;
    std::string_view onlyArgument_;
};
#endif
#endif

// The first run of characters above the space character (0x20) in a command tail; empty when
// there is none. There is no quoting.
std::string_view FirstArgument(std::string_view commandTail);

// A number in decimal, without leading zeros, in a buffer of its own. Written digit by digit:
// the C++ library's conversion misplaces its digits in the DOS build.
struct DecimalText {
    static constexpr std::size_t kCapacity = 20;  // 2^64 - 1 has 20 decimal digits
    char bytes[kCapacity];
    std::size_t start;
    std::string_view view() const { return std::string_view(bytes + start, kCapacity - start); }
};
DecimalText Decimal(std::uint64_t value);

// "Runtime error NNN at SSSS:OOOO." followed by CR LF, in a buffer of its own.
struct RuntimeErrorText {
    static constexpr std::size_t kLength = 33;
    char bytes[kLength];
    std::string_view view() const { return std::string_view(bytes, kLength); }
};
RuntimeErrorText RuntimeErrorReport(int number, Location location);

#if __STDC_HOSTED__
// The same report as a string.
std::string FormatRuntimeError(int number, Location location);
#endif

// Writes the run-time error report for a failed check to standard output and gives the exit
// code the run ends with, which is the error number.
int ReportRuntimeError(const Dos& dos, Status failure, Location location);

// What a DOS error number means, in words the same on every system: "no such file" for 2 and
// so on for the numbers a DOS tool meets (123, invalid name, only on Windows); empty for any
// other number.
std::string_view ErrorReason(int number);

// What a failed check was working on: the run's input (a file, or standard input when it has
// no name), its output file, the screen, or standard output.
enum class Target : unsigned char { kInput, kOutput, kScreen, kStandardOutput };

// A check site in a program: its location in the run-time error report, and what it was doing
// to what, as the line on standard error tells it after "cannot " (action: "open", "create",
// "read", "write", "close", "draw on").
struct Site {
    Location location;
    std::string_view action;
    Target target;
};

// The one failure path of a DOS tool's run. A failed check gives the run-time error report on
// standard output, as it always has, and one line on standard error that names the program,
// what failed and why, e.g.
//     swconv: cannot open "nosuch.txt": no such file (error 2)
//     texcopy: cannot read standard input: access denied (error 5)
//     swconv: cannot draw on the screen: error 31
// (a number without words of its own is shown as "error N" alone), ended by CR LF as the DOS
// tools' other lines are. Neither write can change the exit code, which is the error number.
// Nothing is allocated: the names are views of the run's own.
class Failures {
  public:
    Failures(const Dos& dos, std::string_view program) : dos_(dos), program_(program) {}

    // The names the line shows for the input and the output; an empty input name is standard
    // input.
    void NameInput(std::string_view name) { inputName_ = name; }
    void NameOutput(std::string_view name) { outputName_ = name; }

    // Reports the failure of a check and gives the exit code the run ends with.
    int Report(Status failure, const Site& site) const;

  private:
    const Dos& dos_;
    std::string_view program_;
    std::string_view inputName_;
    std::string_view outputName_;
};

// The UTF-8 form of a code page 866 byte: the letter or sign that it shows on a DOS screen.
// Control bytes 0x00-0x1F and 0x7F stand for themselves.
std::string_view Cp866ToUtf8(unsigned char byte);

}  // namespace dos
