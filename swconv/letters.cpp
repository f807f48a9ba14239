// The letter table: every code page 866 character from 0x80 up, and every Unicode character
// from U+0080 up, as its SW Unicode escape.
#include "dos/cp866.h"
#include "swconv/swconv.h"

namespace swconv {

namespace {

constexpr char kDigits[] = "0123456789abcdef";  // lowercase, as the escape form fixes
constexpr char kPrefix[] = "\\UNICODE{0x";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;

// Writes the escape of codePoint (from U+0080 up) at out and gives its length.
constexpr std::size_t PutEscape(char32_t codePoint, char* out) {
    std::size_t digits = kMinimumEscapeDigits;  // leading zeros up to three digits
    while (digits < 6 && (codePoint >> (4 * digits)) != 0) {
        ++digits;
    }
    for (std::size_t i = 0; i < kPrefixLength; ++i) {
        out[i] = kPrefix[i];
    }
    for (std::size_t i = 0; i < digits; ++i) {
        out[kPrefixLength + i] = kDigits[(codePoint >> (4 * (digits - 1 - i))) & 0xF];
    }
    out[kPrefixLength + digits] = '}';
    return kPrefixLength + digits + 1;
}

constexpr std::array<EscapeEntry, 256> MakeEscapeTable() {
    std::array<EscapeEntry, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        EscapeEntry& entry = table[byte];
        if (byte < 0x80) {
            entry.text[0] = static_cast<char>(byte);
            entry.length = 1;
            continue;
        }
        const char32_t codePoint = dos::Cp866CodePoint(static_cast<unsigned char>(byte));
        entry.length = static_cast<unsigned char>(PutEscape(codePoint, entry.text));
    }
    return table;
}

}  // namespace

constinit const std::array<EscapeEntry, 256> kEscapeTable = MakeEscapeTable();

std::string_view LetterEscape(unsigned char byte) {
    const EscapeEntry& entry = kEscapeTable[byte];
    return std::string_view(entry.text, entry.length);
}

std::size_t CharacterEscape(char32_t codePoint, std::span<char, kMaxEscapeLength> out) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    return PutEscape(codePoint, out.data());
}

}  // namespace swconv
