// The clipboard text rule of KBDXLAT on its own: it needs nothing of the platform and holds no
// state, so the library, its tests and its fuzz target all link the one definition.
#pragma once

#include <cstdint>

// The byte that code page 1251 gives the Unicode code point codePoint: U+0001..U+007F as
// themselves, and the letters and signs of the upper half (the Cyrillic letters, «, », —, №, €,
// the non-breaking space and the rest) as their bytes 0x80..0xFF. Any other code point, U+0000
// among them, and every number above the code points, gives '?' (0x3F), so the result is never
// the zero byte.
char Cp1251ByteOf(std::uint32_t codePoint);

// Gives the new clipboard text for lpszText: one code page 1251 byte for each opening
// "UNICODE{0x", in order, and nothing else; the whole text unchanged when it holds no opening.
// The number of an escape is read whole from the character after "0x" (white space skipped,
// then hexadecimal digits, a number of any length; one above U+10FFFF is no code point) and
// gives its byte by Cp1251ByteOf; an opening
// with no number gives '?'. Writes the new text and its zero byte into s, at most cbS bytes of
// it (the zero byte always, when cbS is above 0), and returns the new text's length, so that a
// first call with cbS 0 measures what a second one writes. The new text holds no zero byte.
std::uint32_t CONVERTTEXT(const char* lpszText, char* s, std::uint32_t cbS);
