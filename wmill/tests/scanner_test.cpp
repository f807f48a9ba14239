// The compiled scanner against the walk down the tree, which defines the translation: the
// same seeded random dictionaries and texts through both must give the same bytes.
#include "wmill/scanner.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <string>
#include <vector>

#include "memory_files.h"
#include "tree_check.h"
#include "wmill/dictionary.h"
#include "wmill/translate.h"

namespace wmill {
namespace {

using tests::MemorySink;
using tests::MemorySource;

// The whole translation of `text`, read in chunks of `chunkSize` bytes.
std::string TranslateText(const std::string& text, const LineTranslator& translator,
                          std::size_t chunkSize) {
    MemorySource source(text, chunkSize);
    MemorySink sink;
    TextInput input(source);
    TextOutput output(sink);
    TranslateFile(input, output, translator);
    EXPECT_TRUE(output.Close());
    return sink.Bytes();
}

// A random text over `alphabet`, or, now and then, a byte from anywhere in 0x00 to 0xFF.
std::string RandomText(std::mt19937& random, const std::string& alphabet, std::size_t length) {
    std::string text;
    for (std::size_t index = 0; index < length; ++index) {
        text += random() % 50 == 0 ? static_cast<char>(random() % 256)
                                   : alphabet[random() % alphabet.size()];
    }
    return text;
}

// Keys from a small alphabet with bytes of 0x80 and more and a NUL, many beginning others
// (short keys are likely to begin longer ones), inserted in random order, so that both
// tree shapes of two keys where one begins the other occur many times over.
void FillRandomTree(Tree& tree, std::mt19937& random, const std::string& alphabet) {
    const std::size_t entryCount = random() % 60;
    for (std::size_t index = 0; index < entryCount; ++index) {
        const std::size_t length = 1 + random() % (random() % 4 == 0 ? 12 : 4);
        const std::size_t replacementLength = random() % 4 == 0 ? random() % 40 : random() % 4;
        std::string replacement = "<";
        replacement += std::to_string(index);
        replacement += RandomText(random, "xyz", replacementLength);
        replacement += '>';
        tree.Insert(RandomText(random, alphabet, length), replacement);
    }
}

// Line ends, CRs, Ctrl-Z and lines around the 4094-character cut, between random text.
std::string RandomInput(std::mt19937& random, const std::string& alphabet) {
    std::string input;
    const std::size_t pieces = random() % 40;
    for (std::size_t index = 0; index < pieces; ++index) {
        switch (random() % 12) {
            case 0:
                input += '\r';
                break;
            case 1:
                input += "\r\n";
                break;
            case 2:
                input += '\n';
                break;
            case 3:
                if (random() % 8 == 0) {
                    input += '\x1a';
                }
                break;
            case 4:
                // A line that ends near the cut, so keys run into it.
                input += RandomText(random, alphabet, 4090 + random() % 10) + "\n";
                break;
            default:
                input += RandomText(random, alphabet, random() % 30);
        }
    }
    return input;
}

TEST(Scanner, AgreesWithTheWalkOnRandomDictionariesAndTexts) {
    const std::string alphabet("ab\xe0\xff\x80 \0", 7);
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        Tree tree;
        FillRandomTree(tree, random, alphabet);
        const Scanner scanner(tree);
        const TreeTranslator walk(tree);
        for (int round = 0; round < 8; ++round) {
            const std::string input = RandomInput(random, alphabet);
            const std::size_t chunkSize = 1 + random() % 5000;
            ASSERT_EQ(TranslateText(input, scanner, chunkSize),
                      TranslateText(input, walk, chunkSize))
                << "seed " << seed << ", round " << round << ", tree "
                << ::testing::PrintToString(tests::Shape(tree.root));
        }
    }
}

// Many keys over a wide alphabet: states with tables of one transition per byte class
// and with long lists of bytes, and chains longer than eight bytes. The texts are made of
// the keys themselves, cut short or changed at a random byte now and then, so that chains
// are followed to their end, left at every byte, and met at the end of a line or the cut.
TEST(Scanner, AgreesWithTheWalkOnWideAlphabetsAndLongKeys) {
    std::string alphabet("0123456789abcdefghijklmnopqrstuvwxyz \0", 38);
    for (int high = 0xE0; high <= 0xFF; ++high) {
        alphabet += static_cast<char>(high);
    }
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        // Narrower alphabets share more beginnings; wider ones give more dense states.
        const std::string letters = alphabet.substr(0, 8 + random() % (alphabet.size() - 8));
        Tree tree;
        std::vector<std::string> keys;
        const std::size_t entryCount = 50 + random() % 1500;
        for (std::size_t index = 0; index < entryCount; ++index) {
            // Only the letters: a stray byte in a key would give every byte a class.
            std::string key(1 + random() % (random() % 3 == 0 ? 24 : 6), '\0');
            for (char& letter : key) {
                letter = letters[random() % letters.size()];
            }
            keys.push_back(key);
            std::string replacement = "<";
            replacement += std::to_string(index);
            replacement += '>';
            tree.Insert(keys.back(), replacement);
        }
        const Scanner scanner(tree);
        const TreeTranslator walk(tree);
        for (int round = 0; round < 4; ++round) {
            std::string input;
            while (input.size() < 20'000) {
                std::string piece = keys[random() % keys.size()];
                switch (random() % 8) {
                    case 0:
                        piece.resize(random() % (piece.size() + 1));
                        break;
                    case 1:
                        piece[random() % piece.size()] = letters[random() % letters.size()];
                        break;
                    case 2:
                        piece += random() % 4 == 0 ? "\r\n" : "\n";
                        break;
                    default:
                        break;
                }
                input += piece;
            }
            const std::size_t chunkSize = 1 + random() % 5000;
            ASSERT_EQ(TranslateText(input, scanner, chunkSize),
                      TranslateText(input, walk, chunkSize))
                << "seed " << seed << ", round " << round;
        }
    }
}

// Dictionaries as files: both directions, the worked examples' two-entry dictionaries in
// both orders, and lines that the loader cuts in odd ways.
TEST(Scanner, AgreesWithTheWalkOnLoadedDictionaries) {
    const std::vector<std::string> dictionaries = {
        "",
        "a 1\nab 2\n",
        "ab 2\na 1\n",
        "abc X\nd Y\n",
        "d Y\nabc X\n",
        "the\n",
        "a\nab\nabc\nabcd\n",
        "abcd 4\nabc 3\nab 2\na 1\n",
        "Mr 'Mister '\nx 'a b'\n",
        "\xe0 a\nm M\n\xe0\xe1 ab\nz Z\n\xe1\xe0\xe0 q\n",
        std::string("a\0 zero\n\0 Z\n", 13),
    };
    std::mt19937 random(1251);
    const std::string alphabet("abcdeMrx \xe0\xe1mz'\0", 15);
    for (const std::string& dictionary : dictionaries) {
        for (const bool reverse : {false, true}) {
            Tree tree;
            MemorySource source(dictionary);
            TextInput dictionaryInput(source);
            LoadDictionary(dictionaryInput, tree, reverse);
            const Scanner scanner(tree);
            const TreeTranslator walk(tree);
            for (int round = 0; round < 50; ++round) {
                const std::string input = RandomInput(random, alphabet);
                ASSERT_EQ(TranslateText(input, scanner, 1 << 20),
                          TranslateText(input, walk, 1 << 20))
                    << ::testing::PrintToString(dictionary) << (reverse ? " reversed" : "");
            }
        }
    }
}

// Long replacements and long keys go through the stream's own writes; a line whose
// translation outgrows the output block many times over must come out whole.
TEST(Scanner, AgreesWithTheWalkOnLongTexts) {
    Tree tree;
    tree.Insert("a", std::string(100, 'R'));  // 4094 of them outgrow the output block
    tree.Insert(std::string(100, 'k'), "K");
    tree.Insert("b", "");
    const Scanner scanner(tree);
    const TreeTranslator walk(tree);
    std::string input;
    for (int line = 0; line < 6; ++line) {
        input += std::string(4094, 'a') + "\n" + std::string(250, 'k') + "b\n" +
                 std::string(static_cast<std::size_t>(line) * 20, 'k') + "\r\n";
    }
    EXPECT_EQ(TranslateText(input, scanner, 1 << 16), TranslateText(input, walk, 1 << 16));
}

// A scanner compiled with threads to spare makes its words' table meanwhile, and drops it
// when the tables turn out small: either way it translates as the one compiled on one
// thread, and as the walk. The dictionaries: large tables of many words; and long entries
// that the key "b" at the root hides (every other key begins with "b" or sorts before it,
// inserted by turns so that the root keeps its entry), so that the tables stay small.
TEST(Scanner, CompiledWithThreadsTranslatesAsCompiledOnOne) {
    std::mt19937 random(11);
    const std::string alphabet = "abcdefghijklmnopqrstuvwxyz\xe0\xe1\xe2\xe3";
    for (const bool hidden : {false, true}) {
        Tree tree;
        if (hidden) {
            tree.Insert("b", "B");
            for (int index = 0; index < 2000; ++index) {
                const std::string number = std::to_string(index);
                tree.Insert(std::string(1, 'a').append(number), "A");
                tree.Insert(std::string(1, 'b').append(number), std::string(200, 'R'));
            }
        }
        while (!hidden && tree.Size() < 30'000) {
            std::string key;
            for (std::size_t length = 2 + random() % 9; length > 0; --length) {
                key += alphabet[random() % alphabet.size()];
            }
            tree.Insert(key, RandomText(random, "XYZ", random() % 12));
        }
        const SortedEntries alone(tree, 1);
        const SortedEntries shared(tree, 4);
        ASSERT_GE(shared.TextBytes(), std::size_t{256 * 1024});
        const Scanner serial(alone);
        const Scanner overlapped(shared);
        EXPECT_EQ(overlapped.StateCount(), serial.StateCount()) << hidden;
        EXPECT_EQ(overlapped.TableBytes(), serial.TableBytes()) << hidden;
        EXPECT_EQ(serial.TableBytes() > 256 * 1024, !hidden);
        std::string text;
        for (int line = 0; line < 200; ++line) {
            text += RandomText(random, alphabet + "  b0123456789", 300) +
                    (line % 3 == 0 ? "\r\n" : "\n");
        }
        std::erase(text, '\x1a');  // a block holds no Ctrl-Z
        const std::string expected = TranslateText(text, TreeTranslator(tree), 1 << 12);
        EXPECT_EQ(TranslateText(text, serial, 1 << 12), expected) << hidden;
        EXPECT_EQ(TranslateText(text, overlapped, 1 << 12), expected) << hidden;
        MemorySink sink;
        {
            TextOutput output(sink);
            overlapped.TranslateBlock(text, output);
            EXPECT_TRUE(output.Close());
        }
        EXPECT_EQ(sink.Bytes(), expected) << hidden;
    }
}

// A large tree's entries copied on several threads are those the walk on one thread copies:
// every key, replacement and depth in place, whatever the number of threads.
// The strategy that the tables call for, chosen in one place: one scan for small tables, by
// pairs once they are joined, by words where the words' table is made, in parts where the
// tables are large without it.
TEST(Scanner, ChoosesTheBlockStrategyThatItsTablesCallFor) {
    using Strategy = Scanner::BlockStrategy;
    struct Case {
        const char* name;
        std::size_t keys;      // random keys of 64 letters from 'a' on, or else the entries below
        std::size_t shortest;  // their lengths in bytes
        std::size_t longest;
        bool joinPairs;  // JoinRootPairs before the choice is looked at
        Strategy expected;
    };
    const Case cases[] = {
        {"a few keys", 0, 0, 0, false, Strategy::kOneScan},
        {"a few keys, pairs asked for", 0, 0, 0, true, Strategy::kOneScan},
        {"one byte to a few, pairs not joined", 1, 1, 1, false, Strategy::kOneScan},
        {"one byte to a few, pairs joined", 1, 1, 1, true, Strategy::kPairs},
        {"large tables of short keys", 30'000, 3, 8, true, Strategy::kWords},
        {"more short keys than the words' table holds", 70'000, 3, 8, false, Strategy::kParts},
        {"keys all longer than a word", 30'000, 16, 24, false, Strategy::kParts},
    };
    std::mt19937 random(27);
    for (const Case& row : cases) {
        Tree tree;
        if (row.keys == 0) {
            tree.Insert("ab", "x");
            tree.Insert("abc", "yz");
        } else if (row.longest == 1) {
            tree.Insert("a", "bb");
            tree.Insert("c", "ddd");
        } else {
            for (std::size_t entry = 0; entry < row.keys; ++entry) {
                std::string key(row.shortest + random() % (row.longest - row.shortest + 1), 'a');
                for (char& letter : key) {
                    letter = static_cast<char>('a' + random() % 64);
                }
                // Built piece by piece: GCC 12 warns of an overlap that "<" + string cannot have.
                std::string replacement = "<";
                replacement += std::to_string(entry);
                replacement += '>';
                tree.Insert(key, replacement);
            }
        }
        Scanner scanner(tree);
        if (row.joinPairs) {
            scanner.JoinRootPairs();
        }
        EXPECT_EQ(scanner.ChosenBlockStrategy(), row.expected) << row.name;
    }
}

// A sink whose first write fails as memory running out would, as the system's refusal of a
// block comes in the middle of a scan; it takes every later write and keeps nothing.
class FailingOnceSink final : public console32::ByteSink {
  public:
    bool Write(const char*, std::size_t) override {
        if (!failed_) {
            failed_ = true;
            throw std::bad_alloc();
        }
        return true;
    }
    bool Close() override { return true; }

  private:
    bool failed_ = false;
};

// A scan cut short by std::bad_alloc leaves nothing in its scratch that the next scan in it
// would read: for the words and the parts strategies (the two that keep storage there), a
// block long enough to be scanned in parts has its first part's output fail while the later
// parts hold bytes gathered aside; then texts shorter and longer than it, scanned in the
// same scratch, give what a fresh scratch gives, and what the tree's walk gives.
TEST(Scanner, ScanCutShortLeavesNothingToTheNextInTheSameScratch) {
    using Strategy = Scanner::BlockStrategy;
    struct Case {
        const char* name;
        std::size_t keys;  // random keys of 3 to 8 letters of 64 from 'a' on
        Strategy expected;
    };
    const Case cases[] = {
        {"by words", 30'000, Strategy::kWords},
        {"in parts", 70'000, Strategy::kParts},
    };
    std::mt19937 random(41);
    const std::string alphabet = [] {
        std::string letters;
        for (int letter = 0; letter < 64; ++letter) {
            letters += static_cast<char>('a' + letter);
        }
        return letters;
    }();
    // Lines of words and spaces, LF or CR LF at their ends, the odd one longer than a piece.
    const auto makeText = [&](std::size_t length) {
        std::string text;
        while (text.size() < length) {
            const std::size_t words = random() % 200 == 0 ? 1200 : 1 + random() % 12;
            for (std::size_t word = 0; word < words; ++word) {
                text += RandomText(random, alphabet, 1 + random() % 9);
                text += ' ';
            }
            text += random() % 4 == 0 ? "\r\n" : "\n";
        }
        std::erase(text, '\x1a');  // a block holds no Ctrl-Z
        return text;
    };
    for (const Case& row : cases) {
        Tree tree;
        for (std::size_t entry = 0; entry < row.keys; ++entry) {
            std::string key(3 + random() % 6, 'a');
            for (char& letter : key) {
                letter = static_cast<char>('a' + random() % 64);
            }
            std::string replacement = "<";
            replacement += std::to_string(entry);
            replacement += '>';
            tree.Insert(key, replacement);
        }
        const Scanner scanner(tree);
        ASSERT_EQ(scanner.ChosenBlockStrategy(), row.expected) << row.name;
        Scanner::Scratch scratch;
        // The first part's output outgrows the output's block, whose write then fails,
        // while the later parts' translations are under way.
        const std::string failing = makeText(3 << 20);
        {
            FailingOnceSink sink;
            TextOutput output(sink);
            EXPECT_THROW(scanner.TranslateBlock(failing, output, false, scratch), std::bad_alloc)
                << row.name;
        }
        for (const std::size_t length :
             {std::size_t{40'000}, std::size_t{5 << 20}, std::size_t{100}}) {
            const std::string text = makeText(length);
            const auto translate = [&](Scanner::Scratch* kept) {
                MemorySink sink;
                TextOutput output(sink);
                if (kept != nullptr) {
                    scanner.TranslateBlock(text, output, false, *kept);
                } else {
                    scanner.TranslateBlock(text, output);
                }
                EXPECT_TRUE(output.Close());
                return sink.Bytes();
            };
            const std::string fresh = translate(nullptr);
            EXPECT_EQ(translate(&scratch), fresh) << row.name << ", " << length << " bytes";
            EXPECT_EQ(fresh, TranslateText(text, TreeTranslator(tree), 1 << 16))
                << row.name << ", " << length << " bytes";
        }
    }
}

TEST(SortedEntries, SeveralThreadsCopyWhatOneCopies) {
    std::mt19937 random(3);
    Tree tree;
    while (tree.Size() < 70'000) {
        std::string key = random() % 5 == 0 ? "sharedhead" : "";
        for (std::size_t length = 1 + random() % 7; length > 0; --length) {
            key += static_cast<char>(random() % 256);
        }
        tree.Insert(key, random() % 4 == 0 ? "" : std::to_string(tree.Size()));
    }
    const SortedEntries alone(tree, 1);
    for (const unsigned threads : {2u, 3u, 15u, 64u}) {
        const SortedEntries shared(tree, threads);
        ASSERT_EQ(shared.Size(), alone.Size()) << threads;
        std::size_t differences = 0;
        for (std::size_t index = 0; index < alone.Size(); ++index) {
            differences += shared.Key(index) != alone.Key(index) ||
                                   shared.Replacement(index) != alone.Replacement(index) ||
                                   shared.Depth(index) != alone.Depth(index)
                               ? 1
                               : 0;
        }
        EXPECT_EQ(differences, 0u) << threads;
    }
}

}  // namespace
}  // namespace wmill
