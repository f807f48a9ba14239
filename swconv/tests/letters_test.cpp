// The letter table: every byte's text, and the cases the escape form pins down.
#include <gtest/gtest.h>

#include <string>

#include "dos/cp866.h"
#include "swconv/swconv.h"

namespace swconv {
namespace {

// Builds the expected text on its own path, through printf formatting instead of PutEscape's digit
// loop. "%03x" pads to three lowercase digits and widens when needed: 0xB0 gives "0x0b0", 0x1F600
// gives "0x1f600". The longest text, 18 characters for U+10FFFF, fits with its terminator.
std::string Escape(unsigned codePoint) {
    char text[32];
    std::snprintf(text, sizeof text, "\\UNICODE{0x%03x}", codePoint);
    return text;
}

TEST(LetterEscape, NamedCases) {
    // The text is a std::string, not a C string, so that the case for byte 0x00 can hold its
    // single NUL character.
    struct Case {
        unsigned char byte;
        std::string text;
    };
    const Case cases[] = {
        {0x80, "\\UNICODE{0x410}"},
        {0x9F, "\\UNICODE{0x42f}"},
        {0x8A, "\\UNICODE{0x41a}"},
        {0x9A, "\\UNICODE{0x42a}"},
        {0x9B, "\\UNICODE{0x42b}"},
        {0x9C, "\\UNICODE{0x42c}"},
        {0xEA, "\\UNICODE{0x44a}"},
        {0xEB, "\\UNICODE{0x44b}"},
        {0xEC, "\\UNICODE{0x44c}"},
        {0xA0, "\\UNICODE{0x430}"},
        {0xAF, "\\UNICODE{0x43f}"},
        {0xE0, "\\UNICODE{0x440}"},
        {0xEF, "\\UNICODE{0x44f}"},
        {0xB0, "\\UNICODE{0x2591}"},  // ░
        {0xB3, "\\UNICODE{0x2502}"},  // │
        {0xC4, "\\UNICODE{0x2500}"},  // ─
        {0xDF, "\\UNICODE{0x2580}"},  // ▀
        {0xF0, "\\UNICODE{0x401}"},   // Ё
        {0xF1, "\\UNICODE{0x451}"},   // ё
        {0xF2, "\\UNICODE{0x404}"},   // Є
        {0xF5, "\\UNICODE{0x457}"},   // ї
        {0xF6, "\\UNICODE{0x40e}"},   // Ў
        {0xF8, "\\UNICODE{0x0b0}"},   // °: leading zero up to three digits
        {0xF9, "\\UNICODE{0x2219}"},  // ∙
        {0xFA, "\\UNICODE{0x0b7}"},   // ·
        {0xFB, "\\UNICODE{0x221a}"},  // √
        {0xFC, "\\UNICODE{0x2116}"},  // №
        {0xFD, "\\UNICODE{0x0a4}"},   // ¤
        {0xFE, "\\UNICODE{0x25a0}"},  // ■
        {0xFF, "\\UNICODE{0x0a0}"},   // the non-breaking space
        {0x41, "A"},
        {0x5C, "\\"},
        {0x00, std::string(1, '\0')},
        {0x7B, "{"},
        {0x7D, "}"},
    };
    for (const Case& c : cases) {
        // The cast makes a failure print the byte as a hexadecimal number; an unsigned char would
        // print as a character.
        EXPECT_EQ(LetterEscape(c.byte), c.text) << std::hex << static_cast<int>(c.byte);
    }
}

// The letters by their ranges; every other byte from 0x80 up is a sign, which the named cases
// above and the code page's own table check.
TEST(LetterEscape, EveryByteFollowsTheRanges) {
    // The counter is wider than a byte: an unsigned char would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::string_view text = LetterEscape(static_cast<unsigned char>(byte));
        if (byte < 0x80) {
            EXPECT_EQ(text, std::string(1, static_cast<char>(byte))) << byte;
            continue;
        }
        // The table is built from the same Cp866CodePoint, so this checks the formatting only; the
        // range check below computes the code point without it.
        EXPECT_EQ(text, Escape(dos::Cp866CodePoint(static_cast<unsigned char>(byte)))) << byte;
        EXPECT_LE(text.size(), kMaxCp866EscapeLength);
        if ((byte >= 0x80 && byte <= 0xAF) || (byte >= 0xE0 && byte <= 0xEF)) {
            // The Russian letters lie in two runs: 0x80 + 0x390 = 0x410 up to 0xAF + 0x390 =
            // 0x43F, then 0xE0 + 0x360 = 0x440 up to 0xEF + 0x360 = 0x44F. The offsets differ by
            // the 0x30 bytes between the runs.
            const unsigned codePoint = byte <= 0xAF ? byte + 0x390 : byte + 0x360;
            EXPECT_EQ(text, Escape(codePoint)) << byte;
            EXPECT_EQ(text.size(), kEscapeLength);
        }
    }
}

TEST(CharacterEscape, EveryWidthOfCodePoint) {
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0xA0, "\\UNICODE{0x0a0}"},
        {0xAB, "\\UNICODE{0x0ab}"},  // «
        {0x410, "\\UNICODE{0x410}"},
        {0x44F, "\\UNICODE{0x44f}"},
        {0x2014, "\\UNICODE{0x2014}"},  // —
        {0x2026, "\\UNICODE{0x2026}"},  // …
        {0xFFFD, "\\UNICODE{0xfffd}"},
        {0x1F600, "\\UNICODE{0x1f600}"},
        {0x10FFFF, "\\UNICODE{0x10ffff}"},
    };
    for (const auto& [codePoint, text] : cases) {
        // The parameter is a span of fixed extent, so the array must have exactly this size. No
        // terminator is written, hence the strings below are built with the returned length.
        char out[kMaxEscapeLength];
        const std::size_t length = CharacterEscape(codePoint, out);
        EXPECT_EQ(std::string(out, length), text) << std::hex << static_cast<unsigned>(codePoint);
        EXPECT_EQ(std::string(out, length), codePoint >= 0x80 ? Escape(codePoint) : text);
    }
    // A code page 866 byte and its code point give the same text.
    for (unsigned byte = 0; byte < 256; ++byte) {
        char out[kMaxEscapeLength];
        const char32_t codePoint = dos::Cp866CodePoint(static_cast<unsigned char>(byte));
        // CharacterEscape fills the array while the arguments are evaluated, before the string
        // constructor copies from it.
        EXPECT_EQ(std::string(out, CharacterEscape(codePoint, out)),
                  LetterEscape(static_cast<unsigned char>(byte)));
    }
}

TEST(LetterEscape, LettersGiveEscapesBackToBack) {
    std::string text;
    for (unsigned char byte : {0xA4, 0xA0, 0xA1}) {
        text += LetterEscape(byte);
    }
    EXPECT_EQ(text, "\\UNICODE{0x434}\\UNICODE{0x430}\\UNICODE{0x431}");
    // Three escapes of 15 characters each, with nothing between them.
    EXPECT_EQ(text.size(), 45u);
}

}  // namespace
}  // namespace swconv
