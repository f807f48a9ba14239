// The letter table: every byte's text, and the cases the escape form pins down.
#include <gtest/gtest.h>

#include <string>

#include "swconv/swconv.h"

namespace swconv {
namespace {

// Checks LetterEscape against texts written out by hand, then against code point arithmetic for
// all 256 bytes, and last with several results joined. Escape builds the expected text for the
// arithmetic check; its 16-byte buffer just holds the 15 characters of a three-digit escape and
// the closing null.
std::string Escape(unsigned codePoint) {
    char text[16];
    std::snprintf(text, sizeof text, "\\UNICODE{0x%03x}", codePoint);
    return text;
}

TEST(LetterEscape, NamedCases) {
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
        {0xB0, "\xB0"},
        {0xDF, "\xDF"},
        {0xF0, "\\UNICODE{0x401}"},
        {0xF1, "\\UNICODE{0x451}"},
        {0xF2, "\xF2"},
        {0xFF, "\xFF"},
        {0x41, "A"},
        {0x5C, "\\"},
        {0x00, std::string(1, '\0')},
        {0x7B, "{"},
        {0x7D, "}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LetterEscape(c.byte), c.text) << std::hex << static_cast<int>(c.byte);
    }
}

TEST(LetterEscape, EveryByteFollowsTheRanges) {
    int letters = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::string_view text = LetterEscape(static_cast<unsigned char>(byte));
        if ((byte >= 0x80 && byte <= 0xAF) || (byte >= 0xE0 && byte <= 0xF1)) {
            // The letters are one run of code points but two runs of bytes: 0xAF + 0x390 gives
            // 0x43f, and after the gap of drawing signs 0xE0 + 0x360 goes on with 0x440.
            const unsigned codePoint = byte <= 0xAF   ? byte + 0x390  // А..п
                                       : byte <= 0xEF ? byte + 0x360  // р..я
                                       : byte == 0xF0 ? 0x401u        // Ё
                                                      : 0x451u;       // ё
            EXPECT_EQ(text, Escape(codePoint)) << byte;
            EXPECT_EQ(text.size(), kEscapeLength);
            ++letters;
        } else {
            // The explicit length of one matters for byte 0: its text is one null character, and
            // an empty text would not match.
            EXPECT_EQ(text, std::string(1, static_cast<char>(byte))) << byte;
        }
    }
    // 48 bytes from 0x80 to 0xAF and 18 from 0xE0 to 0xF1.
    EXPECT_EQ(letters, 66);
}

TEST(LetterEscape, LettersGiveEscapesBackToBack) {
    std::string text;
    for (unsigned char byte : {0xA4, 0xA0, 0xA1}) {
        text += LetterEscape(byte);
    }
    EXPECT_EQ(text, "\\UNICODE{0x434}\\UNICODE{0x430}\\UNICODE{0x431}");
    EXPECT_EQ(text.size(), 45u);
}

}  // namespace
}  // namespace swconv
