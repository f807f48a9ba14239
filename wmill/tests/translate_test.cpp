/*
 * Checks translation by a dictionary tree in three ways: against worked examples, by comparing the
 * tree walk with the compiled scanner, and against a slow model of the matching rule. Load turns
 * dictionary text into a tree, then TranslateText sends a whole file through input and output, or
 * TranslateOneLine a single line; both helpers run walk and scanner, compare their bytes and
 * return the walk's. Results depend on the tree's shape and not just on its keys, so the examples
 * check the shape first and the model works with each key's depth.
 */
#include "wmill/translate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "memory_files.h"
#include "tree_check.h"
#include "wmill/dictionary.h"
#include "wmill/scanner.h"

namespace wmill {
namespace {

using tests::MemorySink;
using tests::MemorySource;

// The order of the dictionary lines matters: "a" before "ab" gives the tree a(-, ab), the other
// order ab(a, -). With reverse set, the second word of a line becomes the key and the first its
// replacement.
void Load(Tree& tree, const std::string& dictionary, bool reverse = false) {
    MemorySource source(dictionary);
    TextInput input(source);
    LoadDictionary(input, tree, reverse);
}

// The translation by the walk; the compiled scanner must give the same bytes.
std::string TranslateText(const Tree& tree, const std::string& text) {
    std::string results[2];
    // Compiled from the tree as it stands now, so the tree must be filled before this helper is
    // called.
    const Scanner scanner(tree);
    const TreeTranslator walk(tree);
    const LineTranslator* translators[2] = {&walk, &scanner};
    for (int index = 0; index < 2; ++index) {
        // Each translator needs a source of its own, since reading uses it up. Chunks of 5 bytes
        // split lines and CR LF pairs between reads.
        MemorySource source(text, 5);
        MemorySink sink;
        {
            TextInput input(source);
            TextOutput output(sink);
            TranslateFile(input, output, *translators[index]);
            EXPECT_TRUE(input.AtEnd());
            EXPECT_TRUE(output.Close());
        }
        results[index] = sink.Bytes();
    }
    EXPECT_EQ(results[1], results[0]) << "the scanner differs from the walk";
    return results[0];
}

std::string TranslateOneLine(const Tree& tree, std::string_view line) {
    MemorySink sink;
    MemorySink scannerSink;
    {
        TextOutput output(sink);
        TranslateLine(line, output, tree);
        // Written bytes may still be gathered in the output, so both outputs are closed before the
        // sinks are compared.
        EXPECT_TRUE(output.Close());
        TextOutput scannerOutput(scannerSink);
        Scanner(tree).TranslateLine(line, scannerOutput);
        EXPECT_TRUE(scannerOutput.Close());
    }
    EXPECT_EQ(scannerSink.Bytes(), sink.Bytes()) << "the scanner differs from the walk";
    return sink.Bytes();
}

TEST(TranslateLine, WorkedExamplesInBothTreeShapes) {
    struct Case {
        std::string dictionary;
        std::string shape;
        std::string line;
        std::string expected;
    };
    // With a(-, ab), the candidate "a" equals the root key and is replaced at once, so "ab" gives
    // "1b". With ab(a, -), "a" is first met as the beginning of "ab", so the attempt goes on; "ac"
    // begins no key and is copied whole, and the key "a" is never used. A failed attempt also
    // takes the byte that broke it: "abd" stays "abd" although "d" is a key.
    const Case cases[] = {
        {"a 1\nab 2\n", "a(-, ab)", "ab", "1b"},
        {"a 1\nab 2\n", "a(-, ab)", "ac", "1c"},
        {"ab 2\na 1\n", "ab(a, -)", "ab", "2"},
        {"ab 2\na 1\n", "ab(a, -)", "ac", "ac"},
        {"ab 2\na 1\n", "ab(a, -)", "a", "a"},
        {"abc X\nd Y\n", "abc(-, d)", "abd", "abd"},
        {"abc X\nd Y\n", "abc(-, d)", "abcd", "XY"},
        {"abc X\nd Y\n", "abc(-, d)", "xabcx", "xXx"},
        {"colour color\n", "colour", "my colour", "my color"},
        {"colour color\n", "colour", "colou", "colou"},
        {"the\n", "the", "bathe them", "ba m"},
        // A key whose first byte is 0x80 or more among ASCII keys: both the tree and
        // the walk order it before them.
        {"m M\n\xe0 a\nz Z\n\xe0\xe1 ab\n", "m(\xe0(-, \xe0\xe1), z)", "\xe0\xe1m\xe0z",
         "a\xe1MaZ"},
    };
    for (const Case& c : cases) {
        Tree tree;
        Load(tree, c.dictionary);
        // The expected text holds for this shape alone, so a different shape ends the test here.
        ASSERT_EQ(tests::Shape(tree.root), c.shape) << c.dictionary;
        EXPECT_EQ(TranslateOneLine(tree, c.line), c.expected)
            << "dictionary " << ::testing::PrintToString(c.dictionary) << ", line " << c.line;
    }
}

TEST(TranslateLine, EmptyTreeCopiesTheLine) {
    const Tree tree;
    EXPECT_EQ(TranslateOneLine(tree, "any line\t at all"), "any line\t at all");
    EXPECT_EQ(TranslateText(tree, "a\r\nb\n\nc"), "a\r\nb\r\n\r\nc");
}

// The quotes keep blanks inside a word, giving the keys "Mister " and "a\tb". "Mister" before a
// tab fails at the tab and is copied with it, and "a b" fails at the blank.
TEST(TranslateLine, BlanksTranslateOnlyWhereAKeyHoldsThem) {
    Tree tree;
    Load(tree, "Mr 'Mister '\nx 'a\tb'\n", /*reverse=*/true);
    EXPECT_EQ(TranslateOneLine(tree, "Mister Smith, Mister\tJones, a\tb a b"),
              "MrSmith, Mister\tJones, x a b");
}

// Replacements are not translated again: "short" turns into the long key, which stays in the
// output although it is a key itself.
TEST(TranslateLine, LongKeysAndReplacementsWorkWhole) {
    const std::string longKey = "k" + std::string(60, 'x');
    const std::string longReplacement(500, 'R');
    Tree tree;
    Load(tree, longKey + " " + longReplacement + "\nshort " + longKey + "\n");
    EXPECT_EQ(TranslateOneLine(tree, "(" + longKey + ")(short)"),
              "(" + longReplacement + ")(" + longKey + ")");
}

TEST(TranslateLine, ZeroBytesAreOrdinary) {
    Tree tree;
    // Inserted directly and with explicit lengths, because a string built from the bare literal
    // would stop at the zero byte.
    tree.Insert(std::string("a\0", 2), std::string("<\0>", 3));
    EXPECT_EQ(TranslateOneLine(tree, std::string("xa\0\0yz", 6)), std::string("x<\0>\0yz", 7));
}

TEST(TranslateFile, KeepsTheLineStructure) {
    const std::string full(4094, 'q');
    struct Case {
        std::string name;
        std::string input;
        std::string expected;
    };
    // Breaks go between lines, not after each: "\n" reads as two empty lines and gives one CR LF,
    // and empty input gives none. A line cut at 4094 characters therefore gains a break that the
    // input did not have.
    const std::vector<Case> cases = {
        {"empty input", "", ""},
        {"one line feed", "\n", "\r\n"},
        {"CR LF line ends", "ab\r\ncd\r\n", "1b\r\ncd\r\n"},
        {"LF line ends", "ab\ncd\n", "1b\r\ncd\r\n"},
        {"last line without line feed", "ab\r\ncd", "1b\r\ncd"},
        {"empty lines", "a\n\n\na", "1\r\n\r\n\r\n1"},
        {"CR inside a line", "a\rb\r\r\n", "1b\r\n"},
        {"Ctrl-Z in a line",
         "ab\nca\x1a"
         "a\nmore\n",
         "1b\r\nc1"},
        {"zero byte", std::string("a\0a\n", 4),
         std::string("1\0"
                     "1\r\n",
                     5)},
        {"4094 characters and line feed", full + "\n" + "a", full + "\r\n\r\n1"},
        {"4095 characters and line feed", full + "a\n", full + "\r\n1\r\n"},
        {"no key matches across the cut", full.substr(1) + "ab\n", full.substr(1) + "1\r\nb\r\n"},
    };
    Tree tree;
    Load(tree, "a 1\n");
    for (const Case& c : cases) {
        EXPECT_EQ(TranslateText(tree, c.input), c.expected) << c.name;
    }
}

TEST(TranslateFile, StopsWhenTheOutputFails) {
    Tree tree;
    // Over 8 million bytes without a line feed, cut into about 2050 lines, so output blocks reach
    // the failing sink long before the input is used up.
    MemorySource source(std::string(8 << 20, 'x'));
    MemorySink sink(/*failAfter=*/100);
    TextInput input(source);
    TextOutput output(sink);
    TranslateFile(input, output, TreeTranslator(tree));
    EXPECT_TRUE(output.Failed());
    // Input left unread is the proof that translation stopped at the failure instead of running
    // through the rest.
    EXPECT_FALSE(input.AtEnd());
}

// The walk's result as stated declaratively: at each candidate length the attempt is
// decided by the key nearest to the root among the keys that begin with the candidate.
struct Entry {
    std::string key;
    std::string replacement;
    // 0 for the root and one more for each step down.
    int depth;
};

void CollectEntries(const Node* node, int depth, std::vector<Entry>& entries) {
    if (node != nullptr) {
        entries.push_back({std::string(node->Key()), std::string(node->Replacement()), depth});
        CollectEntries(node->left, depth + 1, entries);
        CollectEntries(node->right, depth + 1, entries);
    }
}

std::string ModelTranslation(const std::vector<Entry>& entries, const std::string& line) {
    std::string result;
    std::size_t position = 0;
    while (position < line.size()) {
        const std::size_t start = position;
        for (;;) {
            // Grows the candidate before it is looked up, so it has at least one byte and each
            // attempt moves forward.
            ++position;
            const std::string candidate = line.substr(start, position - start);
            const Entry* nearest = nullptr;
            for (const Entry& entry : entries) {
                // A key shorter than the candidate compares unequal, so this holds just for keys
                // that begin with the whole candidate.
                if (entry.key.compare(0, candidate.size(), candidate) == 0 &&
                    (nearest == nullptr || entry.depth < nearest->depth)) {
                    nearest = &entry;
                }
            }
            // The nearest key decides alone: if it is longer than the candidate, an equal key
            // deeper in the tree is passed over and the candidate grows.
            if (nearest != nullptr && nearest->key == candidate) {
                result += nearest->replacement;
                break;
            }
            if (nearest == nullptr || position == line.size()) {
                result += candidate;
                break;
            }
        }
    }
    return result;
}

TEST(TranslateLine, AgreesWithTheNearestKeyRuleOnRandomDictionaries) {
    // Five letters, among them a byte above 0x7f, a blank and a zero byte. So few make short keys
    // share beginnings and match often.
    const std::string alphabet = std::string("ab\xe0 ", 4) + std::string(1, '\0');
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
        auto randomText = [&](std::size_t length) {
            std::string text;
            for (std::size_t index = 0; index < length; ++index) {
                text += alphabet[letter(random)];
            }
            return text;
        };
        Tree tree;
        const int entryCount = std::uniform_int_distribution<int>(0, 30)(random);
        for (int index = 0; index < entryCount; ++index) {
            const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 4)(random);
            // Neither brackets nor digits occur in the alphabet, so the output shows which entry
            // was used.
            tree.Insert(randomText(length),
                        std::string("<").append(std::to_string(index)).append(">"));
        }
        std::vector<Entry> entries;
        // Taken from the finished tree, not from the list of insertions, because later insertions
        // can change a key's depth.
        CollectEntries(tree.root, 0, entries);
        for (int lineIndex = 0; lineIndex < 20; ++lineIndex) {
            const std::string line =
                randomText(std::uniform_int_distribution<std::size_t>(0, 25)(random));
            // Covers 20 lines for each of 300 dictionaries, and the helper holds the scanner to
            // the same result.
            ASSERT_EQ(TranslateOneLine(tree, line), ModelTranslation(entries, line))
                << "seed " << seed << ", line " << ::testing::PrintToString(line);
        }
    }
}

}  // namespace
}  // namespace wmill
