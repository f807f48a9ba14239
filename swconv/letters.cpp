// The Cyrillic letter table: code page 866 letters to SW Unicode escapes.
#include <cstring>

#include "swconv/swconv.h"

namespace swconv {

namespace {

// The Unicode code point of a Russian letter in code page 866 (the 64 of the basic alphabet,
// Ё and ё), or 0 for any other byte.
constexpr unsigned CodePointOf(unsigned byte) {
    if (byte >= 0x80 && byte <= 0xAF) {
        return byte + 0x390;  // А..Я, а..п: U+0410..U+043F
    }
    if (byte >= 0xE0 && byte <= 0xEF) {
        return byte + 0x360;  // р..я: U+0440..U+044F
    }
    if (byte == 0xF0) {
        return 0x401;  // Ё
    }
    if (byte == 0xF1) {
        return 0x451;  // ё
    }
    return 0;
}

constexpr std::array<EscapeEntry, 256> MakeEscapeTable() {
    constexpr char kDigits[] = "0123456789abcdef";  // lowercase, as the escape form fixes
    constexpr char kPrefix[] = "\\UNICODE{0x";
    std::array<EscapeEntry, 256> table{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        EscapeEntry& entry = table[byte];
        unsigned codePoint = CodePointOf(byte);
        if (codePoint == 0) {
            entry.text[0] = static_cast<char>(byte);
            entry.length = 1;
            continue;
        }
        for (std::size_t i = 0; i < 11; ++i) {
            entry.text[i] = kPrefix[i];
        }
        entry.text[11] = kDigits[(codePoint >> 8) & 0xF];
        entry.text[12] = kDigits[(codePoint >> 4) & 0xF];
        entry.text[13] = kDigits[codePoint & 0xF];
        entry.text[14] = '}';
        entry.length = kEscapeLength;
    }
    return table;
}

}  // namespace

constinit const std::array<EscapeEntry, 256> kEscapeTable = MakeEscapeTable();

std::string_view LetterEscape(unsigned char byte) {
    const EscapeEntry& entry = kEscapeTable[byte];
    return std::string_view(entry.text, entry.length);
}

}  // namespace swconv
