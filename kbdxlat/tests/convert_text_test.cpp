// The text rule on its own: CONVERTTEXT called directly, with no clipboard around it.
#include "kbdxlat/convert_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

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

// The rule written plainly from its steps, over std::string, for the differential test.
std::string ConvertPlainly(const std::string& text) {
    const std::string opening = "UNICODE{0x";
    std::string result;
    std::size_t search = 0;
    bool found = false;
    for (std::size_t at = text.find(opening, search); at != std::string::npos;
         at = text.find(opening, search)) {
        found = true;
        search = at + 11;
        unsigned value = 0;
        std::size_t digit = search;
        while (digit < text.size() && std::isspace(static_cast<unsigned char>(text[digit]))) {
            ++digit;
        }
        while (digit < text.size() && std::isxdigit(static_cast<unsigned char>(text[digit]))) {
            value = (value * 16 + std::stoul(text.substr(digit, 1), nullptr, 16)) & 0xFFFF;
            ++digit;
        }
        const auto letter = static_cast<char>(((value & 0xFF) + 0xB0) & 0xFF);
        if (letter == '\0') {
            return result;
        }
        result += letter;
        if (search > text.size()) {
            break;
        }
    }
    return found ? result : text;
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
    EXPECT_EQ(ConvertPlainly(c.text), c.expected) << "the plain rule disagrees with the table";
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
        {"U0450FirstGivesEmptyText", "\\UNICODE{0x450}\\UNICODE{0x410}", ""},
        {"U0450EndsTheText", "\\UNICODE{0x410}\\UNICODE{0x450}\\UNICODE{0x411}", "\xC0"},
        {"U0401", "\\UNICODE{0x401}", "\xB1"},
        {"U0451Wraps", "\\UNICODE{0x451}", "\x01"},
        {"AllSixtyFourLetters", allLetters, allBytes},
        {"BytesAbove0x7FWithoutEscapes", "\xC0\xFF\x80 text", "\xC0\xFF\x80 text"},
        {"OpeningAtTheVeryEnd", "text UNICODE{0x", "\xB0"},
        {"EscapeThenOpeningAtTheEnd", "\\UNICODE{0x410}\\UNICODE{0x", "\xC0\xB0"},
        {"OneDigitAtTheEnd", "UNICODE{0x4", "\xB0"},
        {"OneDigitThenBrace", "\\UNICODE{0x4}", "\xB0"},
        {"NoDigitAfterTheFirst", "\\UNICODE{0x4zz}", "\xB0"},
        {"SignIsNoDigit", "\\UNICODE{0x4-5}", "\xB0"},
        {"WhiteSpaceBeforeDigitsIsSkipped", "\\UNICODE{0x4 \t1f}", "\xCF"},
        {"WhiteSpaceRunToTheEnd", "\\UNICODE{0x4   ", "\xB0"},
        {"LongDigitRunKeepsLowBits", "UNICODE{0x4" + std::string(5000, 'f') + "}", "\xAF"},
        {"LongDigitRunEndingIn10", "UNICODE{0x4123456789abcdef0123456789ABCDEF10}", "\xC0"},
        // The next search starts at the 12th character, so an opening that begins inside the
        // first 11 characters of another is passed over; one that begins at the 12th is found.
        {"OverlappingOpeningPassedOver", "UNICODE{0xUNICODE{0x410}", "\xB0"},
        {"OpeningAtThe12thFound", "UNICODE{0x4UNICODE{0x410}", "\xB0\xC0"},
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
    for (const std::string& text :
         {std::string("UNICODE{0x"), std::string("UNICODE{0x4"), std::string("a\\UNICODE{0x4  ")}) {
        std::unique_ptr<char[]> exact(new char[text.size() + 1]);
        std::memcpy(exact.get(), text.c_str(), text.size() + 1);
        char letter[2];
        EXPECT_EQ(CONVERTTEXT(exact.get(), letter, sizeof letter), 1u) << text;
        EXPECT_EQ(letter[0], '\xB0') << text;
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
        ASSERT_EQ(Convert(text), ConvertPlainly(text)) << "text: " << text;
    }
}

}  // namespace
