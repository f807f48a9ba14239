// The converter's run: output naming, the line loop with its screen, and the line conversion.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dos/summary.h"
#include "dos/utf8.h"
#include "dos/warnings.h"
#include "swconv/swconv.h"

namespace swconv {

namespace {

// A base name of more than six characters is cut to six, so that with "sw" it stays within
// the eight of a DOS name.
constexpr std::size_t kBaseKept = 6;

// Where the parts of an output name come from: the argument's first nameStart characters
// (its folder part, as written) and baseLength characters after them, then "sw", then the
// argument from dot on (its extension with the dot; nothing when dot is its end).
struct NameParts {
    std::size_t nameStart;
    std::size_t baseLength;
    std::size_t dot;
};

// The number of bytes of the first count characters of base, the start of fileName: its UTF-8
// characters where the system's names are UTF-8 and the whole fileName is valid UTF-8 (so that
// no character is split), its bytes otherwise.
std::size_t BytesOfCharacters(std::string_view fileName, std::string_view base, std::size_t count) {
    if (!dos::kNamesMayBeUtf8 || dos::CountNotUtf8(fileName.data(), fileName.size()) > 0) {
        return std::min(count, base.size());
    }
    return dos::Utf8PrefixOf(base.data(), base.size(), count).length;
}

NameParts PartsOf(std::string_view argument, std::string_view separators) {
    // The file's own name starts after the last separator (at 0 when there is none: npos + 1
    // wraps to 0). A "." is never a part of a UTF-8 character, so it is found byte by byte.
    const std::size_t nameStart = argument.find_last_of(separators) + 1;
    const std::string_view fileName = argument.substr(nameStart);
    const std::size_t dot = std::min(fileName.find('.'), fileName.size());
    return NameParts{nameStart, BytesOfCharacters(fileName, fileName.substr(0, dot), kBaseKept),
                     nameStart + dot};
}

}  // namespace

std::size_t OutputNameLength(std::string_view argument, std::string_view separators) {
    const NameParts parts = PartsOf(argument, separators);
    return parts.nameStart + parts.baseLength + kNameInsert.size() + (argument.size() - parts.dot);
}

std::string_view DeriveOutputName(std::string_view argument, std::span<char> name,
                                  std::string_view separators) {
    const NameParts parts = PartsOf(argument, separators);
    char* cursor = name.data();
    auto put = [&cursor](std::string_view part) {
        std::memcpy(cursor, part.data(), part.size());
        cursor += part.size();
    };
    put(argument.substr(0, parts.nameStart + parts.baseLength));
    put(kNameInsert);
    put(argument.substr(parts.dot));
    return std::string_view(name.data(), static_cast<std::size_t>(cursor - name.data()));
}

#if __STDC_HOSTED__
std::string DeriveOutputName(std::string_view argument, std::string_view separators) {
    std::string name(OutputNameLength(argument, separators), '\0');
    DeriveOutputName(argument, std::span<char>(name.data(), name.size()), separators);
    return name;
}
#endif

namespace {

// The conversion of one line of characters of type Char, the marker dropped where a pass begins
// at it, each other character written by put(cursor, character), which gives the cursor after
// what it wrote, at most width bytes. One body for the code page 866 bytes and the Unicode
// characters of a UTF-8 text.
template <std::size_t width, typename Char, typename Put>
dos::Status ConvertText(std::basic_string_view<Char> line, std::basic_string_view<Char> marker,
                        dos::TextWriter& output, Put put) {
    // Room for width bytes must be free before each character is written. Room is asked for
    // at most this many characters at a time.
    constexpr std::size_t kCharactersAtOnce = 256;
    const std::size_t room = std::min(line.size(), kCharactersAtOnce) * width;
    if (line.empty()) {
        return dos::Status::Ok();
    }
    char* cursor = nullptr;
    if (dos::Status status = output.Reserve(room, cursor); !status.ok()) {
        return status;
    }
    const char* limit = cursor + output.RoomAfter(cursor) - width;  // Last place to write at.
    const std::size_t length = line.size();
    std::size_t position = 0;  // Index of the next character to handle.
    while (position < length) {
        // The marker is tested once per pass, where the pass begins.
        if (line[position] == Char{'\\'} && line.substr(position, marker.size()) == marker) {
            position += marker.size();
            if (position >= length) {
                break;  // the marker ended the line
            }
        }
        if (cursor > limit) {
            output.Commit(cursor);
            if (dos::Status status = output.Reserve(room, cursor); !status.ok()) {
                return status;
            }
            limit = cursor + output.RoomAfter(cursor) - width;
        }
        cursor = put(cursor, line[position]);
        ++position;
    }
    output.Commit(cursor);
    return dos::Status::Ok();
}

}  // namespace

dos::Status ConvertLine(std::string_view line, dos::TextWriter& output) {
    // Whole entry texts are copied, sixteen bytes each, and the cursor moves on by the length.
    constexpr std::size_t kEntrySize = sizeof(EscapeEntry::text);
    return ConvertText<kEntrySize>(line, kMarker, output, [](char* cursor, char byte) {
        const EscapeEntry& entry = kEscapeTable[static_cast<unsigned char>(byte)];
        std::memcpy(cursor, entry.text, kEntrySize);
        return cursor + entry.length;
    });
}

dos::Status ConvertCharacters(std::span<const char32_t> line, dos::TextWriter& output) {
    const std::u32string_view text(line.data(), line.size());
    return ConvertText<kMaxEscapeLength>(
        text, kMarkerCharacters, output, [](char* cursor, char32_t character) {
            return cursor + CharacterEscape(character, std::span<char, kMaxEscapeLength>(
                                                           cursor, kMaxEscapeLength));
        });
}

int Answer(const dos::Dos& dos, common::StandardOption option) {
    char versionLine[common::kVersionLineCapacity];
    const std::string_view text = option == common::StandardOption::kVersion
                                      ? common::FormatVersionLine("swconv", "\r\n", versionLine)
                                      : kUsage;
    if (dos::Status s = dos.output.Write(text); !s.ok()) {
        return dos::Failures(dos, kProgramName).Report(s, site::kAnswer);
    }
    return 0;
}

int Introduce(const dos::Dos& dos) {
    if (dos::Status s = dos.output.Write(kIntroduction); !s.ok()) {
        return dos::Failures(dos, kProgramName).Report(s, site::kAnswer);
    }
    return kRefusedExitCode;
}

namespace {

// Clears the screen and draws the banner and the credit line; gives the exit code of a
// failure, or 0.
int DrawBanner(dos::Screen& screen, const dos::Failures& failures) {
    if (dos::Status s = screen.Clear(); !s.ok()) {
        return failures.Report(s, site::kClearAtStart);
    }
    if (dos::Status s = screen.Place(kTextColumn, kBannerRow); !s.ok()) {
        return failures.Report(s, site::kPlaceBanner);
    }
    if (dos::Status s = screen.Write(kBanner); !s.ok()) {
        return failures.Report(s, site::kWriteBanner);
    }
    if (dos::Status s = screen.EndLine(); !s.ok()) {
        return failures.Report(s, site::kEndBannerLine);
    }
    if (dos::Status s = screen.Place(kTextColumn, kCreditRow); !s.ok()) {
        return failures.Report(s, site::kPlaceCredit);
    }
    if (dos::Status s = screen.Write(kCredit); !s.ok()) {
        return failures.Report(s, site::kWriteCredit);
    }
    if (dos::Status s = screen.EndLine(); !s.ok()) {
        return failures.Report(s, site::kEndCreditLine);
    }
    return 0;
}

// When a figure that changes at every line is drawn: at its first change, then once
// kCounterRedrawMilliseconds have passed on the screen's redraw clock since it was last drawn;
// at every change where the screen has no such clock.
class RedrawPace {
  public:
    explicit RedrawPace(dos::Clock* clock) : clock_(clock) {}

    // True when the figure is to be drawn now, which then counts as its drawing.
    bool Due() {
        if (clock_ == nullptr) {
            return true;
        }
        const std::uint64_t now = clock_->Milliseconds();
        if (drawn_ && now - lastDrawn_ < kCounterRedrawMilliseconds) {
            return false;
        }
        drawn_ = true;
        lastDrawn_ = now;
        return true;
    }

  private:
    dos::Clock* clock_;
    bool drawn_ = false;           // drawn once at least
    std::uint64_t lastDrawn_ = 0;  // the clock's reading at the last drawing
};

// The line loop of a run, over the open input and output: each line read, counted on the
// screen and converted, in the text's encoding; what the closing lines tell is gathered in
// warnings.
class LineLoop {
  public:
    LineLoop(const dos::Dos& dos, const dos::Failures& failures, dos::TextReader& input,
             dos::TextWriter& output, dos::InputWarnings& warnings)
        : dos_(dos),
          failures_(failures),
          input_(input),
          output_(output),
          warnings_(warnings),
          pace_(dos.screen.RedrawClock()) {}

    // The lines read so far.
    std::uint64_t lines() const { return lineCounter_; }

    // Converts every line; gives the exit code of a failure, or 0.
    int Run(dos::TextEncoding encoding) {
        for (;;) {
            bool atEnd = false;
            if (dos::Status s = input_.AtEnd(atEnd); !s.ok()) {
                return failures_.Report(s, site::kEndTest);
            }
            if (atEnd) {
                // The count a paced screen has not shown yet stands before the screen ends.
                return shownCount_ == lineCounter_ ? 0 : ShowCount();
            }
            const int failed =
                encoding == dos::TextEncoding::kUtf8 ? ConvertUtf8Line() : ConvertCp866Line();
            if (failed != 0) {
                return failed;
            }
            if (dos::Status s = output_.WriteLineEnd(); !s.ok()) {
                return failures_.Report(s, site::kWriteLineEnd);
            }
        }
    }

  private:
    // One line of code page 866 bytes, read, counted and converted.
    int ConvertCp866Line() {
        // One character more than is converted is read, so that a longer line shows itself.
        char line[kLineCapacity + 1];
        std::size_t lineLength = 0;
        if (dos::Status s = input_.ReadLine(line, sizeof line, lineLength); !s.ok()) {
            return failures_.Report(s, site::kReadLine);
        }
        if (lineLength > kLineCapacity) {
            lineLength = kLineCapacity;
            ++warnings_.cutLines;
        }
        if (const int failed = CountLine(); failed != 0) {
            return failed;
        }
        if (dos::Status s = ConvertLine(std::string_view(line, lineLength), output_); !s.ok()) {
            return failures_.Report(s, site::kConvertLine);
        }
        return 0;
    }

    // One line of UTF-8, read, counted, decoded and converted.
    int ConvertUtf8Line() {
        // Room for one character more than is converted, each of the longest UTF-8 form, so
        // that a longer line shows itself however its characters are written.
        char bytes[(kLineCapacity + 1) * dos::kMaxUtf8Length];
        std::size_t byteCount = 0;
        if (dos::Status s = input_.ReadLine(bytes, sizeof bytes, byteCount); !s.ok()) {
            return failures_.Report(s, site::kReadLine);
        }
        char32_t characters[kLineCapacity];
        const dos::Utf8Prefix line =
            dos::DecodeUtf8Line(bytes, byteCount, characters, kLineCapacity);
        warnings_.cutLines += line.cut ? 1 : 0;
        warnings_.notUtf8 += line.notUtf8;
        if (const int failed = CountLine(); failed != 0) {
            return failed;
        }
        const std::span<const char32_t> text(characters, line.characters);
        if (dos::Status s = ConvertCharacters(text, output_); !s.ok()) {
            return failures_.Report(s, site::kConvertLine);
        }
        return 0;
    }

    // Counts the line read and shows the count on the screen when it is due.
    int CountLine() {
        ++lineCounter_;
        return pace_.Due() ? ShowCount() : 0;
    }

    // Draws the count of lines read at the counter's place.
    int ShowCount() {
        shownCount_ = lineCounter_;
        if (dos::Status s = dos_.screen.Place(kCounterColumn, kLabelRow); !s.ok()) {
            return failures_.Report(s, site::kPlaceCounter);
        }
        if (dos::Status s = dos_.screen.Write(dos::Decimal(lineCounter_).view()); !s.ok()) {
            return failures_.Report(s, site::kWriteCounter);
        }
        return 0;
    }

    const dos::Dos& dos_;
    const dos::Failures& failures_;
    dos::TextReader& input_;
    dos::TextWriter& output_;
    dos::InputWarnings& warnings_;
    // Counted wider than the 16 bits a DOS program would use, so that a long file never
    // shows a negative line number.
    std::uint64_t lineCounter_ = 0;
    std::uint64_t shownCount_ = 0;  // the count the screen shows
    RedrawPace pace_;
};

}  // namespace

int Run(const dos::Dos& dos, std::string_view argument) {
    if (argument.empty()) {
        // Nothing to convert and no name to derive one from: say how to call the program,
        // before the screen is touched.
        (void)dos.output.Write(kUsage);
        return kRefusedExitCode;
    }
    dos::Failures failures(dos, kProgramName);
    failures.NameInput(argument);
    if (const int failed = DrawBanner(dos.screen, failures); failed != 0) {
        return failed;
    }

    // A name too long for the buffer is longer than any name the system opens.
    char outputNameText[kOutputNameCapacity];
    if (OutputNameLength(argument) > sizeof outputNameText) {
        return failures.Report(dos::Status{dos::kPathNotFound}, site::kOpenInput);
    }
    const std::string_view outputName = DeriveOutputName(argument, std::span<char>(outputNameText));
    failures.NameOutput(outputName);

    dos::Handle inputHandle = -1;
    if (dos::Status s = dos.files.OpenRead(argument, inputHandle); !s.ok()) {
        return failures.Report(s, site::kOpenInput);
    }
    // Creating the output would empty the input before it is read when both names lead to
    // the same file (an earlier run's output converted again, or a link to the input).
    if (dos.files.IsSameFile(inputHandle, outputName)) {
        (void)dos.output.Write(kSameFileStart);
        (void)dos.output.Write(outputName);
        (void)dos.output.Write(kSameFileEnd);
        return kRefusedExitCode;
    }
    dos::Handle outputHandle = -1;
    if (dos::Status s = dos.files.Create(outputName, outputHandle); !s.ok()) {
        return failures.Report(s, site::kCreateOutput);
    }
    dos::TextReader input(dos.files, inputHandle);
    dos::TextWriter output(dos.files, outputHandle);

    if (dos::Status s = dos.screen.Place(kTextColumn, kLabelRow); !s.ok()) {
        return failures.Report(s, site::kPlaceLabel);
    }
    if (dos::Status s = dos.screen.Write(kLineLabel); !s.ok()) {
        return failures.Report(s, site::kWriteLabel);
    }
    const dos::TextEncoding encoding = input.ReadEncoding();
    dos::InputWarnings warnings{.program = kProgramName,
                                .lineCapacity = kLineCapacity,
                                .utf8 = encoding == dos::TextEncoding::kUtf8,
                                .notUtf8Fate = kNotUtf8Fate};
    LineLoop lines(dos, failures, input, output, warnings);
    if (const int failed = lines.Run(encoding); failed != 0) {
        return failed;
    }

    if (dos::Status s = input.Close(); !s.ok()) {
        return failures.Report(s, site::kCloseInput);
    }
    if (dos::Status s = output.Flush(); !s.ok()) {
        return failures.Report(s, site::kFlushOutput);
    }
    if (dos::Status s = output.Close(); !s.ok()) {
        return failures.Report(s, site::kCloseOutput);
    }
    // The clear at the end, and on a terminal the user's screen back with what was written.
    const dos::RunSummary summary{kProgramName, outputName, lines.lines()};
    if (dos::Status s = dos::EndScreen(dos, summary); !s.ok()) {
        return failures.Report(s, site::kClearAtEnd);
    }
    dos::WriteInputWarnings(dos, warnings);
    return 0;
}

}  // namespace swconv
