// The converter's run: output naming, the line loop with its screen, and the line conversion.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "swconv/swconv.h"

namespace swconv {

std::string DeriveOutputName(std::string_view argument, std::string_view separators) {
    // A base name of more than six characters is cut to six, so that with "sw" it stays
    // within the eight of a DOS name.
    constexpr std::size_t kBaseKept = 6;
    // The folder part stays as written, so the output lands beside the input; the name
    // starts after the last separator (at 0 when there is none: npos + 1 wraps to 0).
    const std::size_t nameStart = argument.find_last_of(separators) + 1;
    const std::string_view fileName = argument.substr(nameStart);
    std::size_t dot = fileName.find('.');
    std::size_t baseLength = std::min(kBaseKept, std::min(dot, fileName.size()));
    std::string name(argument.substr(0, nameStart + baseLength));
    name += kNameInsert;
    if (dot != std::string_view::npos) {
        name += fileName.substr(dot);
    }
    return name;
}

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
    const std::string text = option == common::StandardOption::kVersion
                                 ? common::VersionLine("swconv") + "\r\n"
                                 : std::string(kUsage);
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

    const std::string outputName = DeriveOutputName(argument);

    dos::Handle inputHandle = -1;
    if (dos::Status s = dos.files.OpenRead(argument, inputHandle); !s.ok()) {
        return Fail(dos, s, site::kOpenInput);
    }
    // Creating the output would empty the input before it is read when both names lead to
    // the same file (an earlier run's output converted again, or a link to the input).
    if (dos.files.IsSameFile(inputHandle, outputName)) {
        (void)dos.output.Write("swconv: the output file " + outputName +
                               " would be the input file itself; nothing converted.\r\n");
        return kRefusedExitCode;
    }
    dos::Handle outputHandle = -1;
    if (dos::Status s = dos.files.Create(outputName, outputHandle); !s.ok()) {
        return Fail(dos, s, site::kCreateOutput);
    }
    dos::TextReader input(dos.files, inputHandle);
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
    char line[kLineCapacity];
    for (;;) {
        bool atEnd = false;
        if (dos::Status s = input.AtEnd(atEnd); !s.ok()) {
            return Fail(dos, s, site::kEndTest);
        }
        if (atEnd) {
            break;
        }
        std::size_t lineLength = 0;
        if (dos::Status s = input.ReadLine(line, kLineCapacity, lineLength); !s.ok()) {
            return Fail(dos, s, site::kReadLine);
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
    return 0;
}

}  // namespace swconv
