// The parts of the DOS layer that are the same on every operating system.
#include "dos/dos.h"

#include <array>

#include "dos/cp866.h"

namespace dos {

std::string_view FirstArgument(std::string_view commandTail) {
    // As signed char, bytes from 0x80 up would be negative and pass for separators; the cast keeps
    // code page 866 letters in the word.
    auto isSeparator = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    std::size_t begin = 0;
    while (begin < commandTail.size() && isSeparator(commandTail[begin])) {
        ++begin;
    }
    std::size_t end = begin;
    while (end < commandTail.size() && !isSeparator(commandTail[end])) {
        ++end;
    }
    // For "  IN.TXT OUT" begin is 2 and end is 8. A blank tail leaves both at its size, which
    // substr accepts, giving an empty view. The view points into the caller's text.
    return commandTail.substr(begin, end - begin);
}

DecimalText Decimal(std::uint64_t value) {
    DecimalText text;
    text.start = DecimalText::kCapacity;
    do {
        text.bytes[--text.start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return text;
}

RuntimeErrorText RuntimeErrorReport(int number, Location location) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    constexpr std::string_view kStart = "Runtime error ";
    constexpr std::string_view kAt = " at ";
    RuntimeErrorText text;
    char* cursor = text.bytes;
    auto put = [&cursor](std::string_view part) {
        for (char c : part) {
            *cursor++ = c;
        }
    };
    auto putHex = [&cursor](unsigned value) {
        // Takes the highest four bits first, so 0x1AF gives 01AF with its leading zero.
        for (int shift = 12; shift >= 0; shift -= 4) {
            *cursor++ = kDigits[(value >> shift) & 0xF];
        }
    };
    put(kStart);
    // The number always has three digits: error numbers lie between 1 and 255.
    const unsigned shown = static_cast<unsigned>(number) % 1000;
    *cursor++ = kDigits[shown / 100];
    *cursor++ = kDigits[shown / 10 % 10];
    *cursor++ = kDigits[shown % 10];
    put(kAt);
    putHex(location.segment);
    *cursor++ = ':';
    putHex(location.offset);
    // The parts fill the buffer exactly: 14 + 3 + 4 + 9 + 3 = 33 bytes, with no ending zero. New
    // wording needs a new kLength.
    put(".\r\n");
    return text;
}

#if __STDC_HOSTED__
std::string FormatRuntimeError(int number, Location location) {
    return std::string(RuntimeErrorReport(number, location).view());
}
#endif

int ReportRuntimeError(const Dos& dos, Status failure, Location location) {
    // A report that cannot be written changes nothing: the exit code still tells the error.
    (void)dos.output.Write(RuntimeErrorReport(failure.error, location).view());
    return failure.error;
}

std::string_view ErrorReason(int number) {
    switch (number) {
        case kFileNotFound:
            return "no such file";
        case kPathNotFound:
            return "no such folder";
        case kTooManyOpenFiles:
            return "too many open files";
        case kAccessDenied:
            return "access denied";
        case kDiskWriteFault:
            return "the disk is full";
        case kBrokenPipe:
            return "the reader of the pipe has gone";
        case kInvalidName:
            return "invalid name";
        case kWriteProtected:
            return "write-protected";
        case kDriveNotReady:
            return "drive not ready";
        case kGeneralFailure:
            return "general failure";
        default:
            return std::string_view();
    }
}

namespace {

// Writes a number from 0 to 999 in decimal, without leading zeros: error numbers lie between
// 1 and 255.
void WriteErrorNumber(StandardOutput& errors, int number) {
    const unsigned shown = static_cast<unsigned>(number) % 1000;
    char digits[3] = {static_cast<char>('0' + shown / 100),
                      static_cast<char>('0' + shown / 10 % 10),
                      static_cast<char>('0' + shown % 10)};
    const std::size_t start = shown >= 100 ? 0 : (shown >= 10 ? 1 : 2);
    (void)errors.Write(std::string_view(digits + start, sizeof digits - start));
}

}  // namespace

int Failures::Report(Status failure, const Site& site) const {
    const int exitCode = ReportRuntimeError(dos_, failure, site.location);
    // A file is shown by its name in quotes, anything else in words.
    std::string_view subject = site.target == Target::kScreen ? "the screen" : "standard output";
    bool quoted = false;
    if (site.target == Target::kOutput || (site.target == Target::kInput && !inputName_.empty())) {
        subject = site.target == Target::kOutput ? outputName_ : inputName_;
        quoted = true;
    } else if (site.target == Target::kInput) {
        subject = "standard input";
    }
    const std::string_view reason = ErrorReason(failure.error);
    // The line is told piece by piece, so that no buffer bounds a name; a piece that cannot be
    // written changes nothing, as with the report above.
    StandardOutput& errors = dos_.errors;
    (void)errors.Write(program_);
    (void)errors.Write(": cannot ");
    (void)errors.Write(site.action);
    (void)errors.Write(quoted ? " \"" : " ");
    (void)errors.Write(subject);
    (void)errors.Write(quoted ? "\": " : ": ");
    if (!reason.empty()) {
        (void)errors.Write(reason);
    }
    (void)errors.Write(reason.empty() ? "error " : " (error ");
    WriteErrorNumber(errors, failure.error);
    (void)errors.Write(reason.empty() ? "\r\n" : ")\r\n");
    return exitCode;
}

namespace {

// A character of code page 866 in UTF-8: one to three bytes, as its code point needs.
struct Utf8Text {
    char bytes[3];
    unsigned char length;
};

constexpr Utf8Text EncodeUtf8(char32_t codePoint) {
    Utf8Text text{};
    if (codePoint < 0x80) {
        text.bytes[0] = static_cast<char>(codePoint);
        text.length = 1;
    } else if (codePoint < 0x800) {
        text.bytes[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        text.bytes[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        text.length = 2;
    } else {  // the code page's signs all lie below U+10000
        text.bytes[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        text.bytes[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text.bytes[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        text.length = 3;
    }
    return text;
}

// Every byte of code page 866 as the letter or sign a DOS screen shows for it.
constexpr std::array<Utf8Text, 256> kUtf8Texts = [] {
    std::array<Utf8Text, 256> texts{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        texts[byte] = EncodeUtf8(Cp866CodePoint(static_cast<unsigned char>(byte)));
    }
    return texts;
}();

}  // namespace

std::string_view Cp866ToUtf8(unsigned char byte) {
    const Utf8Text& text = kUtf8Texts[byte];
    return std::string_view(text.bytes, text.length);
}

}  // namespace dos
