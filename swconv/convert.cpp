// The converter's run: output naming, the line loop with its screen, and the line conversion.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "dos/survey.h"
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

NameParts PartsOf(std::string_view argument, std::string_view separators) {
    // The file's own name starts after the last separator (at 0 when there is none: npos + 1
    // wraps to 0).
    const std::size_t nameStart = argument.find_last_of(separators) + 1;
    const std::string_view fileName = argument.substr(nameStart);
    const std::size_t dot = std::min(fileName.find('.'), fileName.size());
    return NameParts{nameStart, std::min(kBaseKept, dot), nameStart + dot};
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

dos::Status ConvertLine(std::string_view line, dos::TextWriter& output) {
    // Whole entries are copied, so one entry's sixteen bytes must be free before each copy.
    // Room is asked for at most this many characters at a time.
    constexpr std::size_t kEntrySize = sizeof(EscapeEntry);
    constexpr std::size_t kCharactersAtOnce = 256;
    const std::size_t room = std::min(line.size(), kCharactersAtOnce) * kEntrySize;
    if (line.empty()) {
        return dos::Status::Ok();
    }

    char* cursor = nullptr;
    if (dos::Status status = output.Reserve(room, cursor); !status.ok()) {
        return status;
    }
    const char* limit = cursor + output.RoomAfter(cursor) - kEntrySize;  // Last place to copy to.

    const char* text = line.data();
    const std::size_t length = line.size();
    std::size_t position = 0;  // Index of the next character to handle.
    while (position < length) {
        // The marker is tested once per pass, where the pass begins.
        if (text[position] == '\\' && length - position >= kMarker.size() &&
            std::memcmp(text + position, kMarker.data(), kMarker.size()) == 0) {
            position += kMarker.size();
            if (position >= length) {
                break;  // the marker ended the line
            }
        }
        if (cursor > limit) {
            output.Commit(cursor);
            if (dos::Status status = output.Reserve(room, cursor); !status.ok()) {
                return status;
            }
            limit = cursor + output.RoomAfter(cursor) - kEntrySize;
        }
        const EscapeEntry& entry = kEscapeTable[static_cast<unsigned char>(text[position])];
        std::memcpy(cursor, &entry, kEntrySize);
        cursor += entry.length;
        ++position;
    }
    output.Commit(cursor);
    return dos::Status::Ok();
}

namespace {

int Fail(const dos::Dos& dos, dos::Status failure, dos::Location location) {
    return dos::ReportRuntimeError(dos, failure, location);
}

}  // namespace

int Answer(const dos::Dos& dos, common::StandardOption option) {
    char versionLine[common::kVersionLineCapacity];
    const std::string_view text = option == common::StandardOption::kVersion
                                      ? common::FormatVersionLine("swconv", "\r\n", versionLine)
                                      : kUsage;
    if (dos::Status s = dos.output.Write(text); !s.ok()) {
        return Fail(dos, s, site::kAnswer);
    }
    return 0;
}

int Run(const dos::Dos& dos, std::string_view commandTail) {
    const std::string_view argument = dos::FirstArgument(commandTail);
    if (argument.empty()) {
        // Nothing to convert and no name to derive one from: say how to call the program,
        // before the screen is touched.
        (void)dos.output.Write(kUsage);
        return kRefusedExitCode;
    }
    dos::Screen& screen = dos.screen;

    if (dos::Status s = screen.Clear(); !s.ok()) {
        return Fail(dos, s, site::kClearAtStart);
    }
    if (dos::Status s = screen.Place(kTextColumn, kBannerRow); !s.ok()) {
        return Fail(dos, s, site::kPlaceBanner);
    }
    if (dos::Status s = screen.Write(kBanner); !s.ok()) {
        return Fail(dos, s, site::kWriteBanner);
    }
    if (dos::Status s = screen.EndLine(); !s.ok()) {
        return Fail(dos, s, site::kEndBannerLine);
    }
    if (dos::Status s = screen.Place(kTextColumn, kCreditRow); !s.ok()) {
        return Fail(dos, s, site::kPlaceCredit);
    }
    if (dos::Status s = screen.Write(kCredit); !s.ok()) {
        return Fail(dos, s, site::kWriteCredit);
    }
    if (dos::Status s = screen.EndLine(); !s.ok()) {
        return Fail(dos, s, site::kEndCreditLine);
    }

    // A name too long for the buffer is longer than any name the system opens.
    char outputNameText[kOutputNameCapacity];
    if (OutputNameLength(argument) > sizeof outputNameText) {
        return Fail(dos, dos::Status{dos::kPathNotFound}, site::kOpenInput);
    }
    const std::string_view outputName = DeriveOutputName(argument, std::span<char>(outputNameText));

    dos::Handle inputHandle = -1;
    if (dos::Status s = dos.files.OpenRead(argument, inputHandle); !s.ok()) {
        return Fail(dos, s, site::kOpenInput);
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
        return Fail(dos, s, site::kCreateOutput);
    }
    // The input is read through a survey of its bytes, for the warnings at the end.
    dos::TextSurvey survey;
    dos::SurveyedFileSystem surveyedFiles(dos.files, survey);
    surveyedFiles.Survey(inputHandle);
    dos::TextReader input(surveyedFiles, inputHandle);
    dos::TextWriter output(dos.files, outputHandle);

    if (dos::Status s = screen.Place(kTextColumn, kLabelRow); !s.ok()) {
        return Fail(dos, s, site::kPlaceLabel);
    }
    if (dos::Status s = screen.Write(kLineLabel); !s.ok()) {
        return Fail(dos, s, site::kWriteLabel);
    }

    // Counted wider than the 16 bits a DOS program would use, so that a long file never
    // shows a negative line number.
    std::uint64_t lineCounter = 0;
    std::uint64_t cutLines = 0;  // Lines longer than the capacity.
    // One character more than is converted is read, so that a longer line shows itself.
    char line[kLineCapacity + 1];
    for (;;) {
        bool atEnd = false;
        if (dos::Status s = input.AtEnd(atEnd); !s.ok()) {
            return Fail(dos, s, site::kEndTest);
        }
        if (atEnd) {
            break;
        }
        std::size_t lineLength = 0;
        if (dos::Status s = input.ReadLine(line, sizeof line, lineLength); !s.ok()) {
            return Fail(dos, s, site::kReadLine);
        }
        if (lineLength > kLineCapacity) {
            lineLength = kLineCapacity;
            ++cutLines;
        }
        ++lineCounter;
        if (dos::Status s = screen.Place(kCounterColumn, kLabelRow); !s.ok()) {
            return Fail(dos, s, site::kPlaceCounter);
        }
        char digits[24];
        char* digitsEnd = std::to_chars(digits, digits + sizeof digits, lineCounter).ptr;
        if (dos::Status s = screen.Write(std::string_view(digits, digitsEnd - digits)); !s.ok()) {
            return Fail(dos, s, site::kWriteCounter);
        }
        if (dos::Status s = ConvertLine(std::string_view(line, lineLength), output); !s.ok()) {
            return Fail(dos, s, site::kConvertLine);
        }
        if (dos::Status s = output.WriteLineEnd(); !s.ok()) {
            return Fail(dos, s, site::kWriteLineEnd);
        }
    }

    if (dos::Status s = input.Close(); !s.ok()) {
        return Fail(dos, s, site::kCloseInput);
    }
    if (dos::Status s = output.Close(); !s.ok()) {
        return Fail(dos, s, site::kCloseOutput);
    }
    if (dos::Status s = screen.Clear(); !s.ok()) {
        return Fail(dos, s, site::kClearAtEnd);
    }
    dos::WriteInputWarnings(dos, {.program = kProgramName,
                                  .cutLines = cutLines,
                                  .lineCapacity = kLineCapacity,
                                  .unixLineEnds = survey.LooksLikeUnixText(),
                                  .utf8 = survey.LooksLikeUtf8()});
    return 0;
}

}  // namespace swconv
