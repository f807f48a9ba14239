// The text rule on its own: CONVERTTEXT called directly, with no clipboard around it.
#include "kbdxlat/convert_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "models/models.h"

namespace {

// A guard byte after the buffer; a write past the given size shows as a changed guard.
constexpr char kGuard = 0x5A;
constexpr std::size_t kGuardBytes = 16;

std::string Escape(unsigned codePoint) {
    char text[32];
    std::snprintf(text, sizeof text, "\\UNICODE{0x%03x}", codePoint);
    return text;
}

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Runs both passes as the clipboard conversion does and checks their contract: the measure
// equals what is written, the zero byte follows it and nothing is written beyond the size given.
std::string Convert(const std::string& text) {
    const std::uint32_t measured = CONVERTTEXT(text.c_str(), nullptr, 0);
    std::vector<char> buffer(measured + 1 + kGuardBytes, kGuard);
    const std::uint32_t written = CONVERTTEXT(text.c_str(), buffer.data(), measured + 1);
    EXPECT_EQ(written, measured);
    EXPECT_EQ(buffer[measured], '\0');
    for (std::size_t i = measured + 1; i < buffer.size(); ++i) {
        EXPECT_EQ(buffer[i], kGuard) << "byte " << i << " written beyond the buffer";
    }
    const std::string result(buffer.data(), measured);
    EXPECT_EQ(result.find('\0'), std::string::npos) << "the new text holds a zero byte";
    EXPECT_LE(result.size(), text.size());
    return result;
}

struct Case {
    const char* name;
    std::string text;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class ConvertTextTable : public testing::TestWithParam<Case> {};

TEST_P(ConvertTextTable, GivesTheNewText) {
    const Case& c = GetParam();
    EXPECT_EQ(Convert(c.text), c.expected);
    EXPECT_EQ(models::ConvertText(c.text), c.expected) << "the plain rule disagrees with the table";
}

std::vector<Case> Cases() {
    std::string allLetters;
    std::string allBytes;
    for (unsigned codePoint = 0x410; codePoint <= 0x44F; ++codePoint) {
        allLetters += Escape(codePoint);
        allBytes += static_cast<char>(codePoint - 0x350);
    }
    const std::string longPlain = Repeat("No escape here, only text. ", 3000);
    return {
        {"WorkedExample", "x \\UNICODE{0x414}\\UNICODE{0x430}, y", "\xC4\xE0"},
        {"WithoutEscapes", "Hello, world", "Hello, world"},
        {"Empty", "", ""},
        {"NoBackslash", "UNICODE{0x410}", "\xC0"},
        {"CapitalHexDigit", "\\UNICODE{0x41F}", "\xCF"},
        {"FourDigitsLeadingZero", "\\UNICODE{0x0410}", "\xC0"},
        {"NoClosingBrace", "\\UNICODE{0x414 and \\UNICODE{0x430", "\xC4\xE0"},
        {"SmallLettersAreNoOpening", "\\unicode{0x410}", "\\unicode{0x410}"},
        {"CapitalXIsNoOpening", "\\UNICODE{0X410}", "\\UNICODE{0X410}"},
        // Ё and ё, as swconv writes them, and the letters beyond the basic alphabet.
        {"CapitalYo", "\\UNICODE{0x401}", "\xA8"},
        {"SmallYo", "\\UNICODE{0x451}", "\xB8"},
        {"UkrainianAndBelarusianLetters",
         "\\UNICODE{0x404}\\UNICODE{0x454}\\UNICODE{0x406}\\UNICODE{0x456}\\UNICODE{0x407}"
         "\\UNICODE{0x457}\\UNICODE{0x490}\\UNICODE{0x491}\\UNICODE{0x40e}\\UNICODE{0x45e}",
         "\xAA\xBA\xB2\xB3\xAF\xBF\xA5\xB4\xA1\xA2"},
        {"SignsOfTheCodePage",
         "\\UNICODE{0xab}\\UNICODE{0xbb}\\UNICODE{0x2014}\\UNICODE{0x2116}\\UNICODE{0x20ac}"
         "\\UNICODE{0xa0}",
         "\xAB\xBB\x97\xB9\x88\xA0"},
        {"AsciiAsItself", "\\UNICODE{0x41}\\UNICODE{0x7a}\\UNICODE{0x3f}\\UNICODE{0x1}", "Az?\x01"},
        // What the code page lacks becomes '?', and nothing after it is lost.
        {"U0450AmongOthers", "\\UNICODE{0x410}\\UNICODE{0x450}\\UNICODE{0x411}", "\xC0?\xC1"},
        {"U0450First", "\\UNICODE{0x450}\\UNICODE{0x410}", "?\xC0"},
        {"U0000", "\\UNICODE{0x0}\\UNICODE{0x000}\\UNICODE{0x410}", "??\xC0"},
        {"LatinLetterWithMark", "\\UNICODE{0xe9}", "?"},
        {"C1Control", "\\UNICODE{0x98}\\UNICODE{0x80}", "??"},
        {"OtherScripts", "\\UNICODE{0x3b1}\\UNICODE{0x5d0}\\UNICODE{0x4e00}\\UNICODE{0xffff}",
         "????"},
        {"AllSixtyFourLetters", allLetters, allBytes},
        {"BytesAbove0x7FWithoutEscapes", "\xC0\xFF\x80 text", "\xC0\xFF\x80 text"},
        // An opening with no number gives '?'.
        {"OpeningAtTheVeryEnd", "text UNICODE{0x", "?"},
        {"EscapeThenOpeningAtTheEnd", "\\UNICODE{0x410}\\UNICODE{0x", "\xC0?"},
        {"NoDigitAtAll", "\\UNICODE{0x}", "?"},
        {"NoDigitThenLetters", "\\UNICODE{0xzz}", "?"},
        {"SignIsNoDigit", "\\UNICODE{0x-410}", "?"},
        {"DigitsEndAtTheFirstOther", "\\UNICODE{0x41-5}", "A"},
        {"OneDigitAtTheEnd", "UNICODE{0x4", "\x04"},
        {"WhiteSpaceBeforeDigitsIsSkipped", "\\UNICODE{0x \t41f}", "\xCF"},
        {"WhiteSpaceInsideEndsTheNumber", "\\UNICODE{0x4 1f}", "\x04"},
        {"WhiteSpaceRunToTheEnd", "\\UNICODE{0x   ", "?"},
        {"LongDigitRunIsNoCodePoint", "UNICODE{0x" + std::string(5000, 'f') + "}", "?"},
        {"LongDigitRunEndingIn0410", "UNICODE{0x123456789abcdef0123456789ABCDEF0410}", "?"},
        // A code beyond U+FFFF is its own code point, not a letter of the first 65536: Deseret
        // and emoji, as a UTF-8 text gives them, have no byte in code page 1251.
        {"FiveDigitsAreTheirOwnCodePoint", "\\UNICODE{0x10401}", "?"},
        {"SixDigits", "\\UNICODE{0x10ffff}", "?"},
        {"BeyondTheCodePoints", "\\UNICODE{0x110410}", "?"},
        {"ManyDigitsDoNotOverflow", "\\UNICODE{0x1000000000000410}", "?"},
        {"LeadingZerosDoNotCount", "\\UNICODE{0x00000410}", "\xC0"},
        // The next search starts right after "0x", so an opening that begins there is found.
        {"OpeningRightAfterAnOpening", "UNICODE{0xUNICODE{0x410}", "?\xC0"},
        {"EscapesBackToBack", "\\UNICODE{0x410}\\UNICODE{0x411}\\UNICODE{0x44f}", "\xC0\xC1\xFF"},
        {"EscapesAmongLines",
         "\\UNICODE{0x41f}\\UNICODE{0x440}\\UNICODE{0x438}\r\n"
         "\\UNICODE{0x432}\\UNICODE{0x435}\\UNICODE{0x442}\r\n",
         "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"Escapes255", Repeat(Escape(0x430), 255), std::string(255, '\xE0')},
        {"Escapes256", Repeat(Escape(0x430), 256), std::string(256, '\xE0')},
        {"Escapes40000", Repeat(std::string("a").append(Escape(0x42f)), 40000),
         std::string(40000, '\xDF')},
        {"Plain255", std::string(255, 'q'), std::string(255, 'q')},
        {"Plain256", std::string(256, 'q'), std::string(256, 'q')},
        {"LongPlainText", longPlain, longPlain},
    };
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertTextTable, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A buffer smaller than the new text gets its beginning and a zero byte, never more than its
// size, and the answer is still the whole length.
TEST(ConvertText, SmallBufferTakesThePrefixAndTheZero) {
    for (const std::string& text :
         {std::string("x \\UNICODE{0x414}\\UNICODE{0x430}, y"), std::string("Hello, world")}) {
        const std::uint32_t length = CONVERTTEXT(text.c_str(), nullptr, 0);
        const std::string whole = Convert(text);
        for (std::uint32_t size = 1; size <= length + 1; ++size) {
            std::vector<char> buffer(size + kGuardBytes, kGuard);
            EXPECT_EQ(CONVERTTEXT(text.c_str(), buffer.data(), size), length);
            EXPECT_EQ(std::string(buffer.data()), whole.substr(0, size - 1));
            for (std::size_t i = size; i < buffer.size(); ++i) {
                ASSERT_EQ(buffer[i], kGuard) << "size " << size << ", byte " << i;
            }
        }
    }
}

// An opening at the very end of a text in a block of exactly its size: the scan stops at the
// terminating zero (AddressSanitizer reports any byte read past it).
TEST(ConvertText, ReadsNothingPastTheZero) {
    const std::pair<std::string, char> cases[] = {
        {"UNICODE{0x", '?'}, {"UNICODE{0x41", 'A'}, {"a\\UNICODE{0x  ", '?'}};
    for (const auto& [text, expected] : cases) {
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        std::memcpy(exact.get(), text.c_str(), text.size() + 1);
        char letter[2];
        EXPECT_EQ(CONVERTTEXT(exact.get(), letter, sizeof letter), 1u) << text;
        EXPECT_EQ(letter[0], expected) << text;
    }
}

// Every code point from U+0000 to U+04FF and a few beyond, each escape on its own and all of
// them in one text: each gives its code page 1251 byte or '?', and none is lost.
TEST(ConvertText, EveryCodePointGivesItsByte) {
    std::vector<unsigned> codePoints;
    for (unsigned codePoint = 0x0000; codePoint <= 0x04FF; ++codePoint) {
        codePoints.push_back(codePoint);
    }
    for (unsigned beyond :
         {0x2013u, 0x2014u, 0x2026u, 0x20ACu, 0x2116u, 0x2122u, 0xFFFDu, 0xFFFFu}) {
        codePoints.push_back(beyond);
    }
    std::string allEscapes;
    std::string allBytes;
    for (unsigned codePoint : codePoints) {
        const std::string expected(1, models::Cp1251Byte(codePoint));
        EXPECT_EQ(Convert(Escape(codePoint)), expected) << "U+" << std::hex << codePoint;
        allEscapes += Escape(codePoint);
        allBytes += expected;
    }
    EXPECT_EQ(Convert(allEscapes), allBytes);
}

// The code page read backwards: over all 65536 numbers, every byte but the zero byte and 0x98
// (which the code page leaves empty) comes from exactly one code point, and every other number
// gives '?'.
TEST(ConvertText, EveryByteOfTheCodePageComesFromOneCodePoint) {
    std::vector<int> sources(256,
                             0);  // Code points giving each byte, '?' counted from U+003F only.
    for (unsigned codePoint = 0; codePoint <= 0xFFFF; ++codePoint) {
        const char byte = Cp1251ByteOf(codePoint);
        ASSERT_EQ(byte, models::Cp1251Byte(codePoint)) << "U+" << std::hex << codePoint;
        if (byte != '?' || codePoint == 0x3F) {
            ++sources[static_cast<unsigned char>(byte)];
        }
    }
    for (unsigned byte = 0; byte < 256; ++byte) {
        EXPECT_EQ(sources[byte], byte == 0x00 || byte == 0x98 ? 0 : 1)
            << "byte 0x" << std::hex << byte;
    }
}

// Random texts built from the pieces that matter agree with the plain rule.
TEST(ConvertText, AgreesWithThePlainRuleOnRandomTexts) {
    const std::vector<std::string> pieces = {"\\",
                                             "UNICODE{0x",
                                             "UNICODE{0X",
                                             "unicode{0x",
                                             "UNICODE{",
                                             "0x",
                                             "4",
                                             "1",
                                             "f",
                                             "F",
                                             "5",
                                             "0",
                                             "}",
                                             " ",
                                             "\t",
                                             "-",
                                             "z",
                                             "\xC0",
                                             "\n",
                                             "UNICODE{0x450",
                                             "UNICODE{0x410}"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 40);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int i = length(random); i > 0; --i) {
            text += pieces[pick(random)];
        }
        ASSERT_EQ(Convert(text), models::ConvertText(text)) << "text: " << text;
    }
}

}  // namespace
