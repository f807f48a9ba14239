// CONVERTTEXT: the SW Unicode escapes of a clipboard text turned into code page 1251 letters.
// The rule reads only the text it is given and writes only the buffer it is given; its one
// table is constant, so on Windows, where the library's data is one section shared by every
// process, nothing here needs to live in that section.
#include "kbdxlat/convert_text.h"

#include <cstddef>
#include <cstring>

namespace {

// The opening that marks an escape: characters 2 to 11 of "\UNICODE{0x...}", matched exactly.
constexpr char kOpening[] = "UNICODE{0x";
constexpr std::size_t kOpeningLength = sizeof kOpening - 1;

// What stands for a code point that code page 1251 does not hold, as converters write it.
constexpr char kMissing = '?';

// The code points of the code page 1251 bytes 0x80..0xBF; 0x98 holds none (0, which no lookup
// reaches, since U+0000 is answered before the table is searched). The bytes 0xC0..0xFF hold
// А..я, U+0410..U+044F, in order.
constexpr std::uint16_t kUpperSigns[0x40] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80 Ђ Ѓ ‚ ѓ „ … † ‡
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88 € ‰ Љ ‹ Њ Ќ Ћ Џ
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90 ђ ‘ ’ “ ” • – —
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98 (none) ™ љ › њ ќ ћ џ
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0 nbsp Ў ў Ј ¤ Ґ ¦ §
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8 Ё © Є « ¬ shy ® Ї
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0 ° ± І і ґ µ ¶ ·
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8 ё № є » ј Ѕ ѕ ї
};
constexpr unsigned kFirstUpperSign = 0x80;
constexpr std::uint16_t kFirstBasicLetter = 0x0410;  // А, byte 0xC0
constexpr std::uint16_t kLastBasicLetter = 0x044F;   // я, byte 0xFF
constexpr unsigned kBasicLetterOffset = 0x0410 - 0xC0;

// Tells whether c is white space as the reading of a hexadecimal number skips it.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns the value of a hexadecimal digit, or -1 for any other character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The code given for a number above every code point (U+10FFFF), which no table holds: it
// becomes the sign for a missing letter.
constexpr std::uint32_t kBeyondCodePoints = 0x110000;

// Reads a hexadecimal number from lpszDigits after any white space into code; a number above
// the last code point gives kBeyondCodePoints, so that a run of any length is read without
// overflow and a long code never passes for a short one (U+10410 for U+0410). Returns false,
// leaving code alone, when no digit follows the white space. Stops at the first character that
// is no digit, the terminating zero included.
bool ReadHexNumber(const char* lpszDigits, std::uint32_t& code) {
    while (IsSpace(*lpszDigits)) {
        ++lpszDigits;
    }
    int digit = HexDigit(*lpszDigits);
    if (digit < 0) {
        return false;
    }
    code = 0;
    for (; digit >= 0; digit = HexDigit(*++lpszDigits)) {
        code = code >= kBeyondCodePoints ? kBeyondCodePoints
                                         : (code << 4) | static_cast<unsigned>(digit);
    }
    if (code > kBeyondCodePoints) {
        code = kBeyondCodePoints;
    }
    return true;
}

}  // namespace

char Cp1251ByteOf(std::uint32_t codePoint) {
    if (codePoint < kFirstUpperSign) {
        return codePoint == 0 ? kMissing : static_cast<char>(codePoint);
    }
    if (codePoint >= kFirstBasicLetter && codePoint <= kLastBasicLetter) {
        return static_cast<char>(codePoint - kBasicLetterOffset);
    }
    for (unsigned index = 0; index < sizeof kUpperSigns / sizeof kUpperSigns[0]; ++index) {
        if (kUpperSigns[index] == codePoint) {
            return static_cast<char>(kFirstUpperSign + index);
        }
    }
    return kMissing;
}

std::uint32_t CONVERTTEXT(const char* lpszText, char* s, std::uint32_t cbS) {
    std::uint32_t n = 0;  // Openings handled so far: the index of the next byte in s.
    bool found = false;   // Whether the text holds an opening at all.
    const char* lpszSearch = lpszText;
    for (const char* lpszOpening = std::strstr(lpszSearch, kOpening); lpszOpening != nullptr;
         lpszOpening = std::strstr(lpszSearch, kOpening)) {
        found = true;
        // The number starts right after "0x"; the next search starts there too, since no
        // opening can begin inside white space or hexadecimal digits.
        lpszSearch = lpszOpening + kOpeningLength;
        std::uint32_t code = 0;
        const char letter = ReadHexNumber(lpszSearch, code) ? Cp1251ByteOf(code) : kMissing;
        if (n + 1 < cbS) {
            s[n] = letter;
        }
        ++n;
    }
    if (!found) {
        n = static_cast<std::uint32_t>(std::strlen(lpszText));
        if (cbS > 0) {
            const std::uint32_t copied = n < cbS ? n : cbS - 1;
            std::memcpy(s, lpszText, copied);
        }
    }
    if (cbS > 0) {
        s[n < cbS ? n : cbS - 1] = '\0';
    }
    return n;
}
