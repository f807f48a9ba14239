// The parts of the DOS layer that are the same on every operating system.
#include "dos/dos.h"

#include <array>

namespace dos {

#if __STDC_HOSTED__
// Joins arguments into one command tail, picks the first word out of a tail, builds and writes
// run-time error reports, and maps code page 866 bytes to UTF-8. Joining keeps no trace of where
// an argument ended, so one holding a space is split when FirstArgument reads the tail.
// ReportRuntimeError and FormatRuntimeError both take their text from RuntimeErrorReport.
std::string CommandTail(std::span<const char* const> arguments) {
    std::string tail;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            tail += ' ';
        }
        tail += arguments[i];
    }
    return tail;
}

#endif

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

namespace {

// Code page 866 bytes 0x80-0xFF as the letters and signs a DOS screen shows for them.
constexpr std::array<std::string_view, 128> kUpperHalf = {
    "\u0410", "\u0411", "\u0412", "\u0413", "\u0414", "\u0415", "\u0416", "\u0417", "\u0418",
    "\u0419", "\u041A", "\u041B", "\u041C", "\u041D", "\u041E", "\u041F", "\u0420", "\u0421",
    "\u0422", "\u0423", "\u0424", "\u0425", "\u0426", "\u0427", "\u0428", "\u0429", "\u042A",
    "\u042B", "\u042C", "\u042D", "\u042E", "\u042F", "\u0430", "\u0431", "\u0432", "\u0433",
    "\u0434", "\u0435", "\u0436", "\u0437", "\u0438", "\u0439", "\u043A", "\u043B", "\u043C",
    "\u043D", "\u043E", "\u043F", "\u2591", "\u2592", "\u2593", "\u2502", "\u2524", "\u2561",
    "\u2562", "\u2556", "\u2555", "\u2563", "\u2551", "\u2557", "\u255D", "\u255C", "\u255B",
    "\u2510", "\u2514", "\u2534", "\u252C", "\u251C", "\u2500", "\u253C", "\u255E", "\u255F",
    "\u255A", "\u2554", "\u2569", "\u2566", "\u2560", "\u2550", "\u256C", "\u2567", "\u2568",
    "\u2564", "\u2565", "\u2559", "\u2558", "\u2552", "\u2553", "\u256B", "\u256A", "\u2518",
    "\u250C", "\u2588", "\u2584", "\u258C", "\u2590", "\u2580", "\u0440", "\u0441", "\u0442",
    "\u0443", "\u0444", "\u0445", "\u0446", "\u0447", "\u0448", "\u0449", "\u044A", "\u044B",
    "\u044C", "\u044D", "\u044E", "\u044F", "\u0401", "\u0451", "\u0404", "\u0454", "\u0407",
    "\u0457", "\u040E", "\u045E", "\u00B0", "\u2219", "\u00B7", "\u221A", "\u2116", "\u00A4",
    "\u25A0", "\u00A0",
};

// The lower half stands for itself, one byte each.
constexpr std::array<char, 128> kLowerHalf = [] {
    std::array<char, 128> bytes{};
    for (int i = 0; i < 128; ++i) {
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(i);
    }
    return bytes;
}();

}  // namespace

std::string_view Cp866ToUtf8(unsigned char byte) {
    if (byte < 0x80) {
        // Points into the static table, since a view of the parameter would dangle after the
        // return. The length is given, so byte 0 yields one byte, not an empty view.
        return std::string_view(&kLowerHalf[byte], 1);
    }
    // 0x80 is entry 0 and 0xFF entry 127; each entry is longer than one byte.
    return kUpperHalf[byte - 0x80];
}

}  // namespace dos
