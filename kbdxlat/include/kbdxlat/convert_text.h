// The clipboard text rule of KBDXLAT on its own: it needs nothing of the platform and holds no
// state, so the library, its tests and its fuzz target all link the one definition.
#ifndef KBDXLAT_CONVERT_TEXT_H
#define KBDXLAT_CONVERT_TEXT_H

#include <cstdint>

// Gives the new clipboard text for lpszText: one code page 1251 letter for each escape, in
// order, and nothing else; the whole text unchanged when it holds no escape. A letter that comes
// out as the zero byte ends the new text there. Writes the new text and its zero byte into s,
// at most cbS bytes of it (the zero byte always, when cbS is above 0), and returns the new text's
// length, so that a first call with cbS 0 measures what a second one writes.
std::uint32_t CONVERTTEXT(const char* lpszText, char* s, std::uint32_t cbS);

#endif  // KBDXLAT_CONVERT_TEXT_H
