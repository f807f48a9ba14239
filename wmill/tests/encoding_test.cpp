// What a text's bytes and a dictionary's keys look like: strict UTF-8, a code page, or ASCII
// alone, and the name of the dictionary shipped beside another in the other encoding.
#include "wmill/encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wmill {
namespace {

// Each sample is judged twice, as a whole text and as a sample cut off from a longer one. The two
// answers differ only where the bytes end inside a sequence that could still be completed: "ab",
// D0 B0, E2 82 is a code page as a whole, since E2 needs two more bytes, but UTF-8 when cut.
TEST(Encoding, JudgesBytesByStrictUtf8) {
    struct Case {
        std::string name;
        // A std::string rather than a C string, because one case holds a NUL: it passes the length
        // 6 so that the bytes after the NUL are kept.
        std::string bytes;
        Encoding whole;  // as a whole text
        Encoding cut;    // as the start of a longer one
    };
    // Several cases sit on either side of a limit. F4 8F BF BF decodes to U+10FFFF, while F4 90 80
    // 80 would be 110000 hex; ED 9F BF is U+D7FF, while ED A0 80 would be the surrogate U+D800.
    // The overlong forms C1 BF, E0 9F BF and F0 8F BF BF would give 7F, 7FF and FFFF, which fit in
    // one byte less.
    const std::vector<Case> cases = {
        {"nothing", "", Encoding::Ascii, Encoding::Ascii},
        {"ASCII, NUL and controls", std::string("ab\0\r\n\x7f", 6), Encoding::Ascii,
         Encoding::Ascii},
        {"two bytes", "\xd0\xb0", Encoding::Utf8, Encoding::Utf8},
        {"three bytes", "x\xe2\x82\xac y", Encoding::Utf8, Encoding::Utf8},
        {"four bytes", "\xf0\x9f\x98\x80", Encoding::Utf8, Encoding::Utf8},
        {"the highest, U+10FFFF", "\xf4\x8f\xbf\xbf", Encoding::Utf8, Encoding::Utf8},
        {"above U+10FFFF", "\xf4\x90\x80\x80", Encoding::CodePage, Encoding::CodePage},
        {"F5 and up", "\xf5\x80\x80\x80", Encoding::CodePage, Encoding::CodePage},
        {"overlong of two bytes", "\xc1\xbf", Encoding::CodePage, Encoding::CodePage},
        {"overlong of three bytes", "\xe0\x9f\xbf", Encoding::CodePage, Encoding::CodePage},
        {"overlong of four bytes", "\xf0\x8f\xbf\xbf", Encoding::CodePage, Encoding::CodePage},
        {"a surrogate", "\xed\xa0\x80", Encoding::CodePage, Encoding::CodePage},
        {"the last before the surrogates", "\xed\x9f\xbf", Encoding::Utf8, Encoding::Utf8},
        {"a continuation byte alone", "a\x80", Encoding::CodePage, Encoding::CodePage},
        {"a lead byte before ASCII", "\xd0x", Encoding::CodePage, Encoding::CodePage},
        {"code page 1251 letters", "\xd1\xfa\xe5\xf8\xfc", Encoding::CodePage, Encoding::CodePage},
        {"cut in a sequence at the end", "ab\xd0\xb0\xe2\x82", Encoding::CodePage, Encoding::Utf8},
        {"cut after a wrong byte", "\xe2\x41", Encoding::CodePage, Encoding::CodePage},
        {"long ASCII, then UTF-8", std::string(100, 'a') + "\xd0\xb0", Encoding::Utf8,
         Encoding::Utf8},
        {"long ASCII, then a code page", std::string(100, 'a') + "\xe0", Encoding::CodePage,
         Encoding::Utf8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodingOf(c.bytes), c.whole) << c.name;
        // A cut sample still fails on a byte that can't continue its sequence, as 41 after E2. A
        // lone lead byte at the end is enough for UTF-8, even with nothing but ASCII before it.
        EXPECT_EQ(EncodingOf(c.bytes, SampleEnd::Cut), c.cut) << c.name;
    }
}

// A single key that isn't valid UTF-8 makes the whole set a code page, wherever it stands among
// the others. Without such a key, one non-ASCII key makes the set UTF-8, and an empty set counts
// as ASCII.
TEST(Encoding, JudgesTheKeysOneByOne) {
    struct Case {
        std::string name;
        std::vector<std::string> keys;
        Encoding expected;
    };
    const std::vector<Case> cases = {
        {"no keys", {}, Encoding::Ascii},
        {"ASCII keys", {"colour", "Mr", "a"}, Encoding::Ascii},
        {"UTF-8 keys", {"a", "\xd0\xb0", "\xd1\x89"}, Encoding::Utf8},
        {"code page keys", {"\xe0", "\xf9", "a"}, Encoding::CodePage},
        {"one code page key among UTF-8", {"\xd0\xb0", "\xe0", "\xd1\x89"}, Encoding::CodePage},
        // Two keys that are each half of a sequence are not UTF-8, though joined they would be.
        {"halves of a sequence", {"\xd0", "\xb0"}, Encoding::CodePage},
    };
    for (const Case& c : cases) {
        // The same keys go through three routes that must agree: gathered one at a time, read from
        // the tree, and read from the sorted entries.
        KeyEncoding gathered;
        Tree tree;
        for (const std::string& key : c.keys) {
            gathered.Add(key);
            // The replacement is plain ASCII in every entry, so the expected answer rests on the
            // keys alone.
            tree.Insert(key, "r");
        }
        EXPECT_EQ(gathered.Result(), c.expected) << c.name;
        EXPECT_EQ(KeyEncodingOf(tree), c.expected) << c.name;
        EXPECT_EQ(KeyEncodingOf(SortedEntries(tree)), c.expected) << c.name;
    }
}

TEST(Encoding, MismatchesOnlyUtf8AgainstACodePage) {
    const Encoding all[] = {Encoding::Ascii, Encoding::Utf8, Encoding::CodePage};
    for (const Encoding text : all) {
        for (const Encoding keys : all) {
            // Of the nine pairs only two mismatch, UTF-8 against a code page in either order;
            // ASCII on either side goes with everything.
            const bool expected = (text == Encoding::Utf8 && keys == Encoding::CodePage) ||
                                  (text == Encoding::CodePage && keys == Encoding::Utf8);
            EXPECT_EQ(Mismatched(text, keys), expected)
                << static_cast<int>(text) << " " << static_cast<int>(keys);
        }
    }
}

// For a UTF-8 text the last extension gives way to ".utf8.txt", or that is appended if there is
// none; for a code page text a ".utf8.txt" ending becomes ".dic". The directory stays, and a dot
// in it is no extension: "tables.d/glossary" keeps its ".d".
TEST(Encoding, NamesTheCompanionDictionary) {
    struct Case {
        std::string dictionary;
        Encoding text;
        // Empty when there is no companion: the name lacks the ".utf8.txt" ending, or has nothing
        // before it.
        std::string companion;
    };
    const std::vector<Case> cases = {
        {"translit-1251.dic", Encoding::Utf8, "translit-1251.utf8.txt"},
        {"/usr/share/cyrtools/translit-1251.dic", Encoding::Utf8,
         "/usr/share/cyrtools/translit-1251.utf8.txt"},
        {"C:\\cyrtools\\translit-1251.dic", Encoding::Utf8, "C:\\cyrtools\\translit-1251.utf8.txt"},
        {"tables/glossary", Encoding::Utf8, "tables/glossary.utf8.txt"},
        {"tables.d/glossary", Encoding::Utf8, "tables.d/glossary.utf8.txt"},
        {"translit-1251.utf8.txt", Encoding::CodePage, "translit-1251.dic"},
        {"examples/translit-1251.utf8.txt", Encoding::CodePage, "examples/translit-1251.dic"},
        {"glossary.txt", Encoding::CodePage, ""},
        {".utf8.txt", Encoding::CodePage, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompanionDictionaryName(c.dictionary, c.text), c.companion) << c.dictionary;
    }
}

}  // namespace
}  // namespace wmill
