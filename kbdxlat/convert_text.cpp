// CONVERTTEXT: the SW Unicode escapes of a clipboard text turned into code page 1251 letters.
// The rule reads only the text it is given and writes only the buffer it is given; it holds no
// writable data, so that on Windows, where the library's data is one section shared by every
// process, nothing here needs to live in that section.
#include "kbdxlat/convert_text.h"

#include <cstring>

namespace {

// The opening that marks an escape: characters 2 to 11 of "\UNICODE{0x...}", matched exactly.
constexpr char kOpening[] = "UNICODE{0x";
constexpr std::uint32_t kOpeningLength = sizeof kOpening - 1;

// The digits are read from the 12th character of an opening: the first of the three digits of a
// written escape (always 4) is passed over.
constexpr std::uint32_t kDigitsOffset = 11;

// The byte that stands for an escape is the lowest 8 bits of the number read plus this, modulo
// 256: U+0410 (number read 0x10) gives 0xC0, the code page 1251 letter A.
constexpr unsigned kLetterBase = 0xB0;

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

// Reads a hexadecimal number from lpszDigits after any white space and returns its lowest 16
// bits; a run of any length is read without overflow, and a text that begins no number gives 0.
// Stops at the first character that is no digit, the terminating zero included.
std::uint16_t ReadHexNumber(const char* lpszDigits) {
    while (IsSpace(*lpszDigits)) {
        ++lpszDigits;
    }
    std::uint16_t code = 0;
    for (int digit = HexDigit(*lpszDigits); digit >= 0; digit = HexDigit(*++lpszDigits)) {
        code = static_cast<std::uint16_t>((code << 4) | digit);
    }
    return code;
}

}  // namespace

// Gives the new clipboard text for lpszText: one code page 1251 letter for each escape, in
// order, and nothing else; the whole text unchanged when it holds no escape. A letter that comes
// out as the zero byte ends the new text there. Writes the new text and its zero byte into s,
// at most cbS bytes of it (the zero byte always, when cbS is above 0), and returns the new text's
// length, so that a first call with cbS 0 measures what a second one writes.
std::uint32_t CONVERTTEXT(const char* lpszText, char* s, std::uint32_t cbS) {
    std::uint32_t n = 0;  // Openings handled so far: the index of the next letter in s.
    bool found = false;   // Whether the text holds an opening at all.
    const char* lpszSearch = lpszText;
    for (const char* lpszOpening = std::strstr(lpszSearch, kOpening); lpszOpening != nullptr;
         lpszOpening = std::strstr(lpszSearch, kOpening)) {
        found = true;
        // An opening at the very end has no 12th character: its number reads as 0.
        const bool atEnd = lpszOpening[kOpeningLength] == '\0';
        lpszSearch = atEnd ? lpszOpening + kOpeningLength : lpszOpening + kDigitsOffset;
        const std::uint16_t code = atEnd ? 0 : ReadHexNumber(lpszSearch);
        const char letter = static_cast<char>(((code & 0xFFu) + kLetterBase) & 0xFFu);
        if (letter == '\0') {
            break;  // the zero byte ends the new text
        }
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
