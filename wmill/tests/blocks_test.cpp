// The text translated by blocks, on one thread and on several, against the walk down the tree
// line by line, which defines the translation: the same bytes for every text, and above all
// where a block's edge falls on a line end, a CR, a Ctrl-Z or a piece of 4094 characters.
#include "wmill/blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory_files.h"
#include "wmill/scanner.h"
#include "wmill/translate.h"

namespace wmill {
namespace {

using tests::MemorySink;
using tests::MemorySource;

constexpr std::size_t kPiece = TextLine::kLineCapacity;
constexpr std::size_t kSmallBlock = BlockReader::kMinimumCapacity;

// The lines of `text` that a translation cuts into pieces, by the plain rule: those of kPiece
// characters or more (CRs are none), up to an LF or the end of the text, which ends at its
// first Ctrl-Z.
std::uint64_t CutLinesOf(std::string_view text) {
    text = text.substr(0, text.find('\x1a'));
    std::uint64_t cutLines = 0;
    std::size_t characters = 0;  // of the line so far
    for (const char byte : text) {
        if (byte == '\n') {
            cutLines += characters >= kPiece ? 1 : 0;
            characters = 0;
        } else if (byte != '\r') {
            ++characters;
        }
    }
    return cutLines + (characters >= kPiece ? 1 : 0);
}

// The walk's translation of `text`, line by line; the lines it cuts must be the plain rule's.
std::string Walked(const Tree& tree, const std::string& text,
                   std::size_t failAfter = MemorySource::kNever) {
    MemorySource source(text, 1 << 20, failAfter);
    TextInput input(source);
    MemorySink sink;
    TextOutput output(sink);
    const std::uint64_t cutLines = TranslateFile(input, output, TreeTranslator(tree));
    if (failAfter == MemorySource::kNever) {
        EXPECT_EQ(cutLines, CutLinesOf(text));
    }
    EXPECT_TRUE(output.Close());
    return sink.Bytes();
}

// The translation by blocks, with the given threads, block size, size of the reads and
// length of text read from which the translation is prepared for a long text.
std::string ByBlocks(Tree& tree, const std::string& text, unsigned threads,
                     std::size_t blockCapacity, std::size_t chunk = 1 << 20,
                     std::size_t longText = kLargeWritesText) {
    MemorySource source(text, chunk);
    MemorySink sink;
    const TextTranslation result =
        TranslateText(source, sink, tree, threads, CompiledTree::Kept,
                      {blockCapacity, 1, kSerialTime, longText, longText});
    EXPECT_FALSE(result.readFailed);
    EXPECT_FALSE(result.writeFailed);
    EXPECT_EQ(result.cutLines, CutLinesOf(text))
        << threads << " threads, blocks of " << blockCapacity << ", reads of " << chunk;
    return sink.Bytes();
}

// Inserts a key of `length` random letters whose replacement names the entry ("<7>").
void InsertRandomKey(Tree& tree, std::mt19937& random, const std::string& letters,
                     std::size_t length, std::size_t entry) {
    std::string key(length, 'a');
    for (char& letter : key) {
        letter = letters[random() % letters.size()];
    }
    std::string replacement = "<";
    replacement += std::to_string(entry);
    replacement += '>';
    tree.Insert(key, replacement);
}

// Keys over a few letters (bytes of 0x80 and more and a NUL among them), many beginning
// others, so that attempts are under way wherever a block or a line ends.
void FillTree(Tree& tree, std::mt19937& random) {
    const std::string letters("ab\xe0\xff\0", 5);
    const std::size_t count = 1 + random() % 40;
    for (std::size_t entry = 0; entry < count; ++entry) {
        InsertRandomKey(tree, random, letters, 1 + random() % (random() % 4 == 0 ? 12 : 3), entry);
    }
}

// Text over the keys' letters with LFs, CR LFs, lone CRs (inside keys too), now and then a
// Ctrl-Z, and lines near and beyond 4094 characters and beyond a small block.
std::string RandomText(std::mt19937& random, std::size_t size) {
    const std::string letters("ab\xe0\xff\0 x", 7);
    std::string text;
    while (text.size() < size) {
        switch (random() % 16) {
            case 0:
                text += "\r\n";
                break;
            case 1:
                text += '\n';
                break;
            case 2:
                text += '\r';
                break;
            case 3:
                if (random() % 20 == 0) {
                    text += '\x1a';
                }
                break;
            case 4:
                text.append(kPiece - 3 + random() % 6, letters[random() % letters.size()]);
                break;
            case 5:
                if (random() % 8 == 0) {
                    text.append(kSmallBlock + random() % (3 * kPiece), 'a');
                }
                break;
            default:
                for (std::size_t count = random() % 40; count > 0; --count) {
                    text += letters[random() % letters.size()];
                }
        }
    }
    return text;
}

TEST(Blocks, AgreeWithTheWalkOnRandomTexts) {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        std::mt19937 random(seed);
        Tree tree;
        FillTree(tree, random);
        const std::string text = RandomText(random, 20'000 + random() % 100'000);
        const std::string expected = Walked(tree, text);
        for (const unsigned threads : {1u, 3u}) {
            const std::size_t block = kSmallBlock + random() % 3 * (random() % kSmallBlock);
            const std::size_t chunk = 1 + random() % 70'000;
            const std::size_t longText = random() % 2 == 0 ? kLargeWritesText : random() % 50'000;
            ASSERT_EQ(ByBlocks(tree, text, threads, block, chunk, longText), expected)
                << "seed " << seed << ", " << threads << " threads, blocks of " << block
                << ", reads of " << chunk << ", long from " << longText;
        }
    }
}

// Dictionaries whose tables outgrow a core's nearest caches. Their 40,000 short keys all fit
// the words' table, so that blocks are scanned by their words; the scan in parts at once that
// such tables have without the words' table is driven by the test after this one. Over few
// letters nearly every three-letter beginning is some key's; over more, many are none's, so
// that attempts give up on their third letter; over many, the table of three-letter
// beginnings would be too large to make.
TEST(Blocks, AgreeWithTheWalkWhenBlocksAreScannedInParts) {
    std::mt19937 random(2026);
    static const char kFew[] = "ab\xe0\xff\0cdefghijklmnop";
    std::string more(kFew, sizeof kFew - 1);
    for (char letter = 'q'; more.size() < 32; ++letter) {
        more += letter;
    }
    std::string many = more;
    for (char letter = 'A'; many.size() < 64; ++letter) {
        many += letter;
    }
    for (const std::string& letters : {std::string(kFew, sizeof kFew - 1), more, many}) {
        Tree tree;
        for (std::size_t entry = 0; entry < 40000; ++entry) {
            InsertRandomKey(tree, random, letters, 2 + random() % 9, entry);
        }
        ASSERT_GT(Scanner(tree).TableBytes(), std::size_t{1} << 18);
        for (int round = 0; round < 4; ++round) {
            std::string text = RandomText(random, 300'000);
            for (std::size_t at = 0; at < text.size(); at += 1 + random() % 30) {
                text[at] = letters[random() % letters.size()];  // many keys met, many left
            }
            const std::string expected = Walked(tree, text);
            for (const unsigned threads : {1u, 3u}) {
                ASSERT_EQ(ByBlocks(tree, text, threads, 3 * kSmallBlock + random() % 5000),
                          expected)
                    << letters.size() << " letters, round " << round << ", " << threads
                    << " threads";
            }
        }
    }
}

// Dictionaries that the words' table cannot take, so that a large block is scanned in its
// four parts by the tables alone: more short keys than the table has slots for, and keys all
// longer than a word it looks up whole. The text holds the keys, their beginnings and
// random bytes between LFs, and every part's output must be in the translation, in order.
TEST(Blocks, AgreeWithTheWalkWhenBlocksBeyondTheWordsTableAreScannedInParts) {
    std::mt19937 random(4096);
    std::string letters;
    for (char letter = 'a'; letters.size() < 64; ++letter) {
        letters += letter;  // 'a' to beyond 'z': 64 bytes, the LF and the CR among none
    }
    struct Shape {
        const char* name;
        std::size_t keys;
        std::size_t shortest;  // the lengths of the keys, in bytes
        std::size_t longest;
    };
    const Shape shapes[] = {
        {"more short keys than the words' table holds", 70'000, 3, 8},
        {"keys all longer than a word", 30'000, 16, 24},
    };
    for (const Shape& shape : shapes) {
        Tree tree;
        std::vector<std::string> keys;
        for (std::size_t entry = 0; entry < shape.keys; ++entry) {
            std::string key(shape.shortest + random() % (shape.longest - shape.shortest + 1), 'a');
            for (char& letter : key) {
                letter = letters[random() % letters.size()];
            }
            // Built piece by piece: GCC 12 warns of an overlap that "<" + string cannot have.
            std::string replacement = "<";
            replacement += std::to_string(entry);
            replacement += '>';
            tree.Insert(key, replacement);
            keys.push_back(std::move(key));
        }
        ASSERT_GT(Scanner(tree).TableBytes(), std::size_t{1} << 18) << shape.name;
        for (int round = 0; round < 2; ++round) {
            std::string text;
            while (text.size() < 400'000) {
                const std::string& key = keys[random() % keys.size()];
                switch (random() % 6) {
                    case 0:
                        text += key.substr(0, 1 + random() % key.size());  // often no key
                        break;
                    case 1:
                        text += random() % 4 == 0 ? "\r\n" : "\n";
                        break;
                    case 2:
                        for (std::size_t count = random() % 30; count > 0; --count) {
                            text += letters[random() % letters.size()];
                        }
                        break;
                    default:
                        text += key;
                }
                if (random() % 3 == 0) {
                    text += ' ';
                }
            }
            const std::string expected = Walked(tree, text);
            for (const unsigned threads : {1u, 3u}) {
                ASSERT_EQ(ByBlocks(tree, text, threads, 3 * kSmallBlock + random() % 5000),
                          expected)
                    << shape.name << ", round " << round << ", " << threads << " threads";
            }
        }
    }
}

// A text of whole words, as a glossary meets it: keys, beginnings of keys and keys with a
// letter more, between bytes that no key has, with a dictionary large enough that words are
// looked up whole. Over few letters many keys begin others, so that a key is often read
// whole but decided by a shorter one, or is only the beginning of a nearer one; some keys are
// longer than a word looked up whole, some replacements longer than it holds, a few empty,
// and some letters are keys of their own that the root decides. Lines end in LF, CR LF or
// CR CR LF; after the first round nearly all in CR LF.
TEST(Blocks, AgreeWithTheWalkOnTextsOfWholeKeys) {
    std::mt19937 random(30000);
    static const char kLetters[] = "ab\xe0\xff\0cd";
    const std::string letters(kLetters, sizeof kLetters - 1);
    for (int round = 0; round < 3; ++round) {
        Tree tree;
        std::vector<std::string> keys;
        for (std::size_t entry = 0; entry < 30000; ++entry) {
            const std::size_t length =
                random() % 16 == 0 ? 15 + random() % 6 : 1 + random() % (round == 0 ? 8 : 12);
            std::string key(length, 'a');
            for (char& letter : key) {
                letter = letters[random() % letters.size()];
            }
            std::string replacement(random() % 8 == 0 ? random() % 60 : random() % 12, 'R');
            for (char& letter : replacement) {
                letter = static_cast<char>('A' + random() % 26);
            }
            if (entry == 10 && round == 2) {
                tree.Insert("d", "D");  // near the root: decides every word that begins with d
            }
            tree.Insert(key, replacement);
            keys.push_back(key);
        }
        ASSERT_GT(Scanner(tree).TableBytes(), std::size_t{1} << 18);
        static const char* const kBetween[] = {" ", ", ", "-", ". ", "  ", "\t"};
        static const char* const kEnds[] = {"\n", "\r\n", "\r\r\n"};
        std::string text;
        while (text.size() < 400'000) {
            const std::size_t words = random() % 16 == 0 ? 800 : random() % 20;
            for (std::size_t word = 0; word < words; ++word) {
                const std::string& key = keys[random() % keys.size()];
                switch (random() % 8) {
                    case 0:
                        text += key.substr(0, 1 + random() % key.size());
                        break;
                    case 1:
                        text += key + letters[random() % letters.size()];
                        break;
                    default:
                        text += key;
                }
                text += kBetween[random() % 6];
            }
            // After the first round, mostly CR LF: long runs of lines whose words are taken
            // across the line ends, broken by the other ends and by lines of a piece or more.
            text += kEnds[round == 0 || random() % 16 == 0 ? random() % 3 : 1];
        }
        const std::string expected = Walked(tree, text);
        for (const unsigned threads : {1u, 3u}) {
            const std::size_t block = 3 * kSmallBlock + random() % 5000;
            ASSERT_EQ(ByBlocks(tree, text, threads, block), expected)
                << "round " << round << ", " << threads << " threads, blocks of " << block;
        }
    }
}

// A block that ends where its memory ends, as a caller's may: no word near its end is read
// past it, whatever the block's length, with a dictionary large enough that words are
// looked up whole; lengths near 64 and 128 end words where the block's marks of 64 bytes
// end. Keys of 15 and 16 bytes are the longest looked up whole and the shortest not. Each
// text is scanned in a buffer of exactly its length (AddressSanitizer then reports any read
// past it).
TEST(Blocks, WordsAreNotReadPastTheEndOfTheBlock) {
    std::mt19937 random(64);
    Tree tree;
    for (const char* key : {"ab", "abc", "b", "ba", "cab", "cdefghijklmnopq", "cdefghijklmnopqr"}) {
        std::string replacement = "<";
        replacement += key;
        replacement += '>';
        tree.Insert(key, replacement);
    }
    for (std::size_t entry = 0; entry < 12000; ++entry) {
        InsertRandomKey(tree, random, "cdefghijklmnopqrstuvw", 6 + random() % 12, entry);
    }
    const Scanner scanner(tree);
    ASSERT_GT(scanner.TableBytes(), std::size_t{1} << 18);
    for (const std::string& words :
         {std::string("ab abc ba, cab b\n"), std::string("ab\n"), std::string("abc-ab\r\nb\n"),
          std::string("cdefghijklmnopq cdefghijklmnopqr\r\n")}) {
        for (std::size_t length = 0; length <= 140; length += length == 40 ? 20 : 1) {
            std::string text;
            while (text.size() < length) {
                text += words;
            }
            text.resize(length);
            const std::unique_ptr<char[]> exact = std::make_unique<char[]>(length);
            std::copy(text.begin(), text.end(), exact.get());
            MemorySink sink;
            TextOutput output(sink);
            scanner.TranslateBlock(std::string_view(exact.get(), length), output);
            ASSERT_TRUE(output.Close());
            EXPECT_EQ(sink.Bytes(), Walked(tree, text)) << "a block of " << length << " bytes";
        }
    }
}

// Dictionaries whose every key is one character, as a code page's table to another script:
// the root then decides every byte by itself, and once pairs are joined, runs of any
// bytes (line ends among them) are copied a pair of bytes at a time, up to a few bytes per
// character; a longer replacement anywhere takes the entries one byte at a time instead.
TEST(Blocks, AgreeWithTheWalkForTablesOfOneCharacterEach) {
    struct Case {
        std::string name;
        unsigned firstKey;               // the keys are the bytes from here up, but CR and LF
        std::size_t longestReplacement;  // the replacements are 0 to this many bytes long
        unsigned keyEvery;               // one byte in so many of them is a key
    };
    const std::vector<Case> cases = {
        {"every byte a key", 0, 4, 1},
        {"the upper half, as a code page", 0x80, 4, 1},
        {"a few keys among copied bytes", 0, 4, 9},
        {"one replacement of 5 bytes", 0x80, 5, 1},
    };
    std::mt19937 random(1251);
    for (const Case& c : cases) {
        Tree tree;
        for (unsigned byte = c.firstKey; byte < 256; byte += c.keyEvery) {
            if (byte == '\r' || byte == '\n') {
                continue;
            }
            std::string replacement(random() % (c.longestReplacement + 1), 'a');
            if (byte == 0xF9) {
                replacement.assign(c.longestReplacement, 'w');  // the longest one there
            }
            for (char& letter : replacement) {
                letter = static_cast<char>('a' + random() % 26);
            }
            tree.Insert(std::string(1, static_cast<char>(byte)), replacement);
        }
        // Runs of any bytes but Ctrl-Z, between line ends of every kind, some lines beyond
        // a piece.
        std::string text;
        while (text.size() < 200'000) {
            const std::size_t run = random() % 8 == 0 ? kPiece - 20 + random() % 40 : random() % 90;
            for (std::size_t count = 0; count < run; ++count) {
                const auto byte = static_cast<char>(random() % 256);
                text += byte == '\x1a' ? ' ' : byte;
            }
            static const char* const kEnds[] = {"\r\n", "\n", "\r", "\r\r\n", ""};
            text += kEnds[random() % 5];
        }
        const std::string expected = Walked(tree, text);
        for (const unsigned threads : {1u, 3u}) {
            // Long from the start, from a block on, or never.
            for (const std::size_t longText : {std::size_t{0}, 3 * kSmallBlock, kLargeWritesText}) {
                const std::size_t block = kSmallBlock + random() % kSmallBlock;
                const std::size_t chunk = 1 + random() % 70'000;
                ASSERT_EQ(ByBlocks(tree, text, threads, block, chunk, longText), expected)
                    << c.name << ", " << threads << " threads, blocks of " << block << ", reads of "
                    << chunk << ", long from " << longText;
            }
        }
    }
}

// Each case puts one thing at the edge of the first block (a full buffer of kSmallBlock
// bytes), shifted by a few bytes to either side: whatever is cut there must come out as the
// walk writes it.
TEST(Blocks, AgreeWithTheWalkAtBlockEdges) {
    struct Case {
        std::string name;
        std::string before;  // fills the block up to the thing, lines of a few characters
        std::string thing;
        std::string after;
    };
    const std::string longLine(kSmallBlock + 2 * kPiece, 'b');
    const std::vector<Case> cases = {
        {"CR LF", "ab\n", "\r\n", "ab\n"},
        {"CR, CR LF", "ab\n", "\r\r\n", "ba"},
        {"a CR within a key", "ab\n", "a\rb\xe0", "\n"},
        {"LF", "ab\n", "\n", "\n\n"},
        {"Ctrl-Z", "ab\n", "\x1a", "ab\n"},
        {"Ctrl-Z after CR", "ab\n", "\r\x1a", "ab"},
        {"a key", "xy\n", "\xe0\xff\xe0\xff\xe0", "ab"},
        {"a line of 4094 characters", "x\n", std::string(kPiece, 'a') + "\n", "ab"},
        {"a line of 4094 characters and CR LF", "x\n", std::string(kPiece, 'a') + "\r\n", "ab"},
        {"a line of 8188 characters without an end", "x\n", std::string(2 * kPiece, 'a'), ""},
        {"a line longer than a block, CR LF", "", longLine, "\r\nab"},
        {"a line longer than a block, CRs within", "", longLine + "\r\r", "a\r\rb\n"},
        {"a long line of CRs", "", std::string(kSmallBlock + 100, '\r'), "ab\n"},
    };
    // The same keys alone, and among many keys over other letters, so that the tables
    // outgrow a core's nearest caches and blocks are scanned as parts are.
    Tree small;
    Tree large;
    std::mt19937 random(16);
    for (Tree* tree : {&small, &large}) {
        for (const auto& [key, replacement] :
             std::vector<std::pair<std::string, std::string>>{{"ab", "1"},
                                                              {"a", "2"},
                                                              {std::string("\xe0\xff\xe0", 3), "3"},
                                                              {"b", "4"},
                                                              {std::string(30, 'a'), "5"},
                                                              {"ba", ""}}) {
            tree->Insert(key, replacement);
        }
    }
    for (std::size_t entry = 0; entry < 12000; ++entry) {
        InsertRandomKey(large, random, "cdefghijklmnopqrstuvw", 6 + random() % 12, entry);
    }
    ASSERT_GT(Scanner(large).TableBytes(), std::size_t{1} << 18);
    for (const Case& c : cases) {
        for (Tree* tree : {&small, &large}) {
            for (int shift = -4; shift <= 4; ++shift) {
                // The thing begins `shift` bytes after the block's end (before it when negative).
                const std::size_t start = kSmallBlock + static_cast<std::size_t>(shift + 8) - 8;
                std::string text;
                while (!c.before.empty() && text.size() + c.before.size() <= start) {
                    text += c.before;
                }
                text.append(start - text.size(), 'x');
                text += c.thing + c.after;
                const std::string expected = Walked(*tree, text);
                // Threads share the blocks alike whatever the tables: one does for many keys.
                const unsigned mostThreads = tree == &small ? 2 : 1;
                for (unsigned threads = 1; threads <= mostThreads; ++threads) {
                    EXPECT_EQ(ByBlocks(*tree, text, threads, kSmallBlock), expected)
                        << c.name << ", shifted by " << shift << ", " << threads << " threads, "
                        << (tree == &small ? "few keys" : "many keys");
                }
            }
        }
    }
}

// A source that tells its length has a long text go to the threads from its first block on:
// the same bytes whatever length it tells, right or wrong (the file may change while it is
// read), whether the root entries are joined by pairs there (a table of one character each,
// a long text) or not, and with or without the threads.
TEST(Blocks, AgreeWithTheWalkWhateverLengthTheSourceTells) {
    std::mt19937 random(4);
    Tree oneCharacter;  // every byte but CR and LF a key, replaced by up to 4 letters
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byte != '\r' && byte != '\n') {
            oneCharacter.Insert(std::string(1, static_cast<char>(byte)),
                                std::string(random() % 5, static_cast<char>('a' + byte % 26)));
        }
    }
    Tree keys;
    FillTree(keys, random);
    constexpr std::size_t kLong = 6 * kSmallBlock;
    for (Tree* tree : {&oneCharacter, &keys}) {
        for (const std::size_t size : {kSmallBlock / 2, kSmallBlock + 10, kLong, 3 * kLong}) {
            const std::string text = RandomText(random, size);
            const std::string expected = Walked(*tree, text);
            for (const std::optional<std::uint64_t> told :
                 {std::optional<std::uint64_t>{}, std::optional<std::uint64_t>{0},
                  std::optional<std::uint64_t>{text.size() / 3},
                  std::optional<std::uint64_t>{text.size()},
                  std::optional<std::uint64_t>{10 * kLong}}) {
                for (const unsigned threads : {1u, kEarlyStartThreads}) {
                    MemorySource source(text, 1 + random() % 40'000);
                    source.told = told;
                    MemorySink sink;
                    // Pairs joined for a text told longer than 2 blocks.
                    const TextTranslation result =
                        TranslateText(source, sink, *tree, threads, CompiledTree::Kept,
                                      {kSmallBlock, 1, kSerialTime, 2 * kSmallBlock, kLong});
                    EXPECT_FALSE(result.readFailed || result.writeFailed);
                    EXPECT_EQ(result.cutLines, CutLinesOf(text));
                    EXPECT_EQ(sink.Bytes(), expected)
                        << (tree == &keys ? "keys" : "one character each") << ", " << text.size()
                        << " bytes told " << (told ? std::to_string(*told) : "none") << ", "
                        << threads << " threads";
                }
            }
        }
    }
}

// Blocks of a few lines (BlockPlan::cutWithin), as a fuzz target asks for: each block but the
// text's last ends at an LF within the bytes asked for where they hold one, also once the whole
// text is in the buffer, and the translation on one thread or several is the walk's.
TEST(Blocks, BlocksOfAFewLinesAgreeWithTheWalk) {
    std::mt19937 random(31);
    Tree tree;
    FillTree(tree, random);
    for (const std::size_t size : {std::size_t{100}, std::size_t{3000}, 3 * kSmallBlock}) {
        const std::string text = RandomText(random, size);
        const std::string expected = Walked(tree, text);
        for (const std::size_t cutWithin : {std::size_t{64}, std::size_t{256}}) {
            MemorySource blocks(text, 1 + random() % 40'000);
            BlockReader reader(blocks, cutWithin);
            std::vector<char> buffers[2] = {std::vector<char>(kSmallBlock),
                                            std::vector<char>(kSmallBlock)};
            std::string joined;
            std::size_t length = 0;
            std::size_t count = 0;  // of blocks
            for (int turn = 0; reader.Next(buffers[turn].data(), kSmallBlock, length); turn ^= 1) {
                const std::string_view block(buffers[turn].data(), length);
                joined += block;
                ++count;
                const std::size_t lineEnd = block.substr(0, cutWithin).rfind('\n');
                if (!reader.Done() && lineEnd != std::string_view::npos) {
                    EXPECT_EQ(block.size(), lineEnd + 1) << size << " bytes, " << cutWithin;
                }
            }
            const std::string_view read = std::string_view(text).substr(0, text.find('\x1a'));
            EXPECT_EQ(joined, read);
            if (read.size() > cutWithin &&
                read.substr(0, cutWithin - 1).find('\n') != std::string_view::npos) {
                EXPECT_GT(count, 1u) << size << " bytes, " << cutWithin;
            }
            for (const unsigned threads : {1u, 2u, kEarlyStartThreads}) {
                MemorySource source(text, 1 + random() % 40'000);
                source.told = text.size();
                MemorySink sink;
                BlockPlan plan{kSmallBlock, 1, kSerialTime, 0, kLargeWritesText};
                plan.cutWithin = cutWithin;
                plan.leastSlots = 1;
                const TextTranslation result =
                    TranslateText(source, sink, tree, threads, CompiledTree::Kept, plan);
                EXPECT_FALSE(result.readFailed || result.writeFailed);
                EXPECT_EQ(result.cutLines, CutLinesOf(text));
                ASSERT_EQ(sink.Bytes(), expected)
                    << size << " bytes, within " << cutWithin << ", " << threads << " threads";
            }
        }
    }
}

// A scanner compiled already translates as the one the translation compiles itself, on one
// thread or several, with the root entries joined by pairs or not, and is left as it was: a
// second round with the same scanner gives the same bytes again.
TEST(Blocks, AScannerCompiledAlreadyTranslatesAsTheTreesOwn) {
    std::mt19937 random(21);
    Tree tree;
    FillTree(tree, random);
    tree.Insert("a", "<a>");  // one-byte keys: the scanner's tables are small enough to pair
    const Scanner compiled(tree);
    const std::string text = RandomText(random, 6 * kSmallBlock);
    const std::string expected = Walked(tree, text);
    for (int round = 0; round < 2; ++round) {
        for (const unsigned threads : {1u, 2u, kEarlyStartThreads}) {
            for (const std::size_t paired : {std::size_t{0}, kPairedText}) {
                MemorySource source(text, 1 + random() % 40'000);
                source.told = text.size();
                MemorySink sink;
                const TextTranslation result =
                    TranslateText(source, sink, tree, compiled, threads,
                                  {kSmallBlock, 1, kSerialTime, paired, kLargeWritesText});
                const std::string where = "round " + std::to_string(round) + ", " +
                                          std::to_string(threads) + " threads" +
                                          (paired == 0 ? ", pairs joined" : "");
                EXPECT_FALSE(result.readFailed || result.writeFailed) << where;
                EXPECT_EQ(result.cutLines, CutLinesOf(text)) << where;
                ASSERT_EQ(sink.Bytes(), expected) << where;
            }
        }
    }
}

// The blocks' memory made ahead is made only for a translation that starts its threads with
// the first block, and taken only at the size that translation wants; a translation given
// memory made for another thread count makes its own. Either way the bytes are the walk's.
TEST(Blocks, TheBlocksMemoryMadeAheadIsTakenOnlyAtItsSize) {
    const BlockPlan plan{kSmallBlock, 1, kSerialTime, 2 * kSmallBlock, 2 * kSmallBlock};
    const std::uint64_t longText = 8 * kSmallBlock;
    const std::size_t wanted = BlocksAhead::SizeFor(kEarlyStartThreads, kSmallBlock);
    struct Case {
        const char* name;
        unsigned threads;
        std::optional<std::uint64_t> length;
        bool made;
    };
    for (const Case& c : std::vector<Case>{
             {"threads", kEarlyStartThreads, longText, true},
             {"too few threads", kEarlyStartThreads - 1, longText, false},
             {"length not known", kEarlyStartThreads, std::nullopt, false},
             {"a text done by the serial blocks", kEarlyStartThreads, kSmallBlock, false}}) {
        BlocksAhead ahead(c.threads, c.length, plan);
        const std::size_t size = BlocksAhead::SizeFor(c.threads, kSmallBlock);
        EXPECT_EQ(ahead.Take(size + 1) != nullptr, false) << c.name;
        BlocksAhead again(c.threads, c.length, plan);
        EXPECT_EQ(again.Take(size) != nullptr, c.made) << c.name;
    }

    std::mt19937 random(11);
    Tree tree;
    FillTree(tree, random);
    const std::string text = RandomText(random, longText);
    const std::string expected = Walked(tree, text);
    for (const unsigned madeFor : {kEarlyStartThreads, 64u}) {  // 64: more slots
        BlocksAhead ahead(madeFor, text.size(), plan);
        ASSERT_EQ(BlocksAhead::SizeFor(madeFor, kSmallBlock) == wanted,
                  madeFor == kEarlyStartThreads);
        MemorySource source(text, 1 + random() % 40'000);
        source.told = text.size();
        MemorySink sink;
        const TextTranslation result =
            TranslateText(source, sink, tree, kEarlyStartThreads, CompiledTree::Kept, plan, &ahead);
        EXPECT_FALSE(result.readFailed || result.writeFailed);
        EXPECT_EQ(sink.Bytes(), expected) << "memory made for " << madeFor << " threads";
    }
}

// One plan decides the threads and whether they start with the first block: the blocks'
// memory is made ahead exactly when it says so, and the translation then takes it (none made
// is left unused), with the walk's bytes.
TEST(Blocks, OnePlanDecidesTheThreadsAndTheEarlyStart) {
    const BlockPlan plan{kSmallBlock, 2, kSerialTime, 4 * kSmallBlock, kLargeWritesText};
    const std::uint64_t serialText = 2 * kSmallBlock;  // what the serial blocks hold
    struct Case {
        unsigned threads;
        std::optional<std::uint64_t> told;
        unsigned planned;  // ThreadPlan::threads
        bool early;
        bool pairsEarly;
        bool timeBounded;
    };
    const Case cases[] = {
        {1, 8 * kSmallBlock, 1, false, false, false},
        {2, 8 * kSmallBlock, 2, false, false, false},
        {kEarlyStartThreads - 1, 8 * kSmallBlock, kEarlyStartThreads - 1, false, false, false},
        {kEarlyStartThreads, std::nullopt, kEarlyStartThreads, false, false, true},
        {kEarlyStartThreads, serialText, kEarlyStartThreads, false, false, true},
        {kEarlyStartThreads, serialText + 1, kEarlyStartThreads, true, false, true},
        {kEarlyStartThreads, 4 * kSmallBlock + 1, kEarlyStartThreads, true, true, true},
        {64, 8 * kSmallBlock, 64, true, true, true},
    };
    std::mt19937 random(5);
    Tree tree;
    FillTree(tree, random);
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.threads) + " threads, told " +
                                  (c.told ? std::to_string(*c.told) : "nothing");
        const ThreadPlan threads = PlanThreads(c.threads, c.told, plan);
        EXPECT_EQ(threads.threads, c.planned) << where;
        EXPECT_EQ(threads.startsEarly, c.early) << where;
        EXPECT_EQ(threads.joinsPairsEarly, c.pairsEarly) << where;
        EXPECT_EQ(threads.serialTimeBounded, c.timeBounded) << where;
        EXPECT_EQ(threads.readerSpins, c.timeBounded) << where;
        const std::size_t slots = c.threads > 1 ? std::max<std::size_t>(c.threads + 2, 32) : 0;
        EXPECT_EQ(threads.slots, slots) << where;
        EXPECT_EQ(threads.slotBytes,
                  c.threads > 1 ? BlocksAhead::SizeFor(c.threads, kSmallBlock) : 0)
            << where;

        BlocksAhead probe(c.threads, c.told, plan);
        const bool made = probe.Take(threads.slotBytes) != nullptr;
        EXPECT_EQ(made, c.early) << where;
        std::string text = RandomText(random, c.told.value_or(8 * kSmallBlock));
        std::replace(text.begin(), text.end(), '\x1a', 'x');  // the text is all it is told
        text.resize(c.told.value_or(text.size()));
        MemorySource source(text, 1 + random() % 40'000);
        source.told = c.told;
        BlocksAhead ahead(c.threads, c.told, plan);
        MemorySink sink;
        const TextTranslation result =
            TranslateText(source, sink, tree, c.threads, CompiledTree::Kept, plan, &ahead);
        EXPECT_FALSE(result.readFailed || result.writeFailed) << where;
        EXPECT_EQ(sink.Bytes(), Walked(tree, text)) << where;
        EXPECT_EQ(ahead.Take(threads.slotBytes), nullptr) << where << ": made and not taken";
    }
}

// A system that grants fewer threads than the translation asks for, or not the memory of
// their blocks, leaves it to the threads it has, the calling one alone at the least: the
// bytes and the lines cut are the walk's all the same, whether the threads start with the
// first block (the length told, four threads or more) or after the serial blocks, and
// whether the text's root entries are joined by pairs on a thread of its own.
TEST(Blocks, FewerThreadsOrNoMemoryForTheirBlocksGiveTheSameTranslation) {
    std::mt19937 random(77);
    Tree tree;
    FillTree(tree, random);
    tree.Insert("a", "<a>");  // one-byte keys: the scanner's tables are small enough to pair
    const std::string text = RandomText(random, 12 * kSmallBlock);
    const std::string expected = Walked(tree, text);
    struct Grant {
        std::size_t threads;                  // beyond the calling one
        bool blocks;                          // the threads' blocks' memory
        std::size_t translations = SIZE_MAX;  // blocks the translators have the memory for
    };
    const Grant grants[] = {
        {0, true},            // not even the reader: the calling thread alone
        {1, true},            // the reader and no translator
        {2, true},            // the reader and one translator, no pairer
        {3, true},            // the reader, a translator, and the pairer or a second translator
        {SIZE_MAX, false},    // threads, and no memory for their blocks
        {0, false},           // neither
        {SIZE_MAX, true, 0},  // no translator has the memory: the writer translates every block
        {SIZE_MAX, true, 3},  // the translators run out after three blocks
        {2, true, 1},         // one translator, out after one block
        {SIZE_MAX, true},     // everything asked for
    };
    for (const Grant& grant : grants) {
        for (const unsigned threads : {2u, kEarlyStartThreads, 8u}) {
            for (const bool told : {false, true}) {
                for (const std::size_t paired : {std::size_t{0}, kLargeWritesText}) {
                    BlockPlan plan{kSmallBlock, 1, kSerialTime, paired, kLargeWritesText};
                    plan.threadsGranted = grant.threads;
                    plan.threadBlocksGranted = grant.blocks;
                    plan.translatorBlocksGranted = grant.translations;
                    MemorySource source(text, 1 + random() % 40'000);
                    if (told) {
                        source.told = text.size();
                    }
                    BlocksAhead ahead(threads, source.told, plan);
                    MemorySink sink;
                    const TextTranslation result = TranslateText(source, sink, tree, threads,
                                                                 CompiledTree::Kept, plan, &ahead);
                    const std::string where =
                        std::to_string(grant.threads) + " threads granted" +
                        (grant.blocks ? "" : ", no blocks' memory") +
                        (grant.translations == SIZE_MAX ? ""
                                                        : ", translators out of memory after " +
                                                              std::to_string(grant.translations)) +
                        ", " + std::to_string(threads) + " threads" +
                        (told ? ", length told" : "") + (paired == 0 ? ", pairs joined" : "");
                    EXPECT_FALSE(result.readFailed || result.writeFailed) << where;
                    EXPECT_EQ(result.cutLines, CutLinesOf(text)) << where;
                    ASSERT_EQ(sink.Bytes(), expected) << where;
                }
            }
        }
    }
}

// The command has the tree freed once the scanner is compiled: the translation is the
// same, and the tree is empty afterwards; a text of line ends alone needs no scanner and
// leaves the tree as it was.
TEST(Blocks, TheTreeIsFreedOnceTheScannerIsCompiled) {
    const std::string text = "ab\r\n\xe0x\n" + std::string(3 * kSmallBlock, 'b') + "\nba";
    Tree kept;
    kept.Insert("ab", "1");
    kept.Insert("b", "2");
    const std::string expected = Walked(kept, text);
    for (const unsigned threads : {1u, 3u}) {
        for (const std::string& input : {text, std::string("\r\n\n\r")}) {
            Tree tree;
            tree.Insert("ab", "1");
            tree.Insert("b", "2");
            MemorySource source(input);
            MemorySink sink;
            const TextTranslation result =
                TranslateText(source, sink, tree, threads, CompiledTree::Freed, {kSmallBlock, 1});
            EXPECT_FALSE(result.readFailed || result.writeFailed);
            EXPECT_EQ(sink.Bytes(), input == text ? expected : "\r\n\r\n");
            EXPECT_EQ(tree.Size(), input == text ? 0u : 2u);
        }
    }
}

// A read that fails ends the text there, and the translation is of what came before, as the
// walk's; a write that fails ends the run, and nothing is written after it.
TEST(Blocks, FailuresEndTheRunAsTheWalkDoes) {
    Tree tree;
    tree.Insert("a", "AAAA");
    std::mt19937 random(16);
    std::string text = RandomText(random, 400'000);
    std::erase(text, '\x1a');  // the text must not end before the failure
    const std::string whole = Walked(tree, text);
    // With 4 threads, the length told by the source has the threads start at once.
    for (const auto& [threads, told] :
         std::vector<std::pair<unsigned, std::optional<std::uint64_t>>>{
             {1, {}}, {4, {}}, {4, text.size()}}) {
        for (const std::size_t failAfter :
             {std::size_t{0}, std::size_t{5}, kSmallBlock + 17, std::size_t{300'001}}) {
            MemorySource source(text, 1 << 20, failAfter);
            source.told = told;
            MemorySink sink;
            const TextTranslation result =
                TranslateText(source, sink, tree, threads, CompiledTree::Kept, {kSmallBlock, 1});
            EXPECT_TRUE(result.readFailed);
            EXPECT_FALSE(result.writeFailed);
            EXPECT_EQ(sink.Bytes(), Walked(tree, text, failAfter))
                << "read failing after " << failAfter << ", " << threads << " threads"
                << (told ? ", length told" : "");
        }
        // Prepared for a long text from a block on, or never; a write that fails before the
        // output takes larger blocks, or after, ends the run all the same.
        for (const auto& [longText, failAfter] :
             std::vector<std::pair<std::size_t, std::size_t>>{{kLargeWritesText, 0},
                                                              {kLargeWritesText, 100'000},
                                                              {3 * kSmallBlock, 20'000},
                                                              {3 * kSmallBlock, 100'000}}) {
            // Every write after the first failed one is a fault.
            class FailingSink final : public console32::ByteSink {
              public:
                explicit FailingSink(std::size_t limit) : limit_(limit) {}
                bool Write(const char* bytes, std::size_t count) override {
                    EXPECT_FALSE(failed_) << "a write after a failed one";
                    if (written.size() + count > limit_) {
                        failed_ = true;
                        return false;
                    }
                    written.append(bytes, count);
                    return true;
                }
                bool Close() override { return true; }
                std::string written;

              private:
                std::size_t limit_;
                bool failed_ = false;
            };
            MemorySource source(text);
            source.told = told;
            FailingSink sink(failAfter);
            const TextTranslation result =
                TranslateText(source, sink, tree, threads, CompiledTree::Kept,
                              {kSmallBlock, 1, kSerialTime, longText, longText});
            EXPECT_TRUE(result.writeFailed);
            EXPECT_FALSE(result.readFailed);
            EXPECT_EQ(sink.written, whole.substr(0, sink.written.size()))
                << "write failing after " << failAfter << ", long from " << longText << ", "
                << threads << " threads" << (told ? ", length told" : "");
        }
    }
}

// The lines cut into pieces, counted once each however many pieces they give, by every way a
// text is translated: the walk, the blocks on one thread and on several (small blocks, so that
// long lines go on from block to block), and the scanner's ways through a block: a small
// table, a large one looked up by words, a large one without words (scanned in parts), and
// keys holding a CR (line by line). A line of exactly 4094 characters is cut too: its LF
// gives an empty line after it.
TEST(Blocks, CountTheLinesCutIntoPieces) {
    const std::string full(kPiece, 'a');
    struct Case {
        std::string name;
        std::string text;
        std::uint64_t cutLines;
    };
    const std::vector<Case> cases = {
        {"4093 characters", std::string(kPiece - 1, 'a') + "\nb", 0},
        {"4094 characters and LF", full + "\nb\n", 1},
        {"4094 characters at the end", full, 1},
        {"4095 characters", full + "b\n", 1},
        {"10000 characters", std::string(10000, 'c') + "\n", 1},
        {"two pieces exactly and LF", full + full + "\n", 1},
        {"several long lines",
         full + "x\nshort\n" + std::string(10000, 'b') + "\n\n" + full + "\r\n" +
             std::string(9000, 'd'),
         4},
        {"4093 characters and CR LF", std::string(kPiece - 1, 'a') + "\r\nb\r\n", 0},
        {"4094 characters and CR LF", full + "\r\nb\r\n", 1},
        {"CRs within the line are no characters",
         std::string(2000, 'a') + "\r\r" + std::string(kPiece - 2001, 'b') + "\r\r\n", 0},
        {"a line longer than a block", std::string(3 * kSmallBlock + 10, 'a') + "\nb\n", 1},
        {"long lines in a row, longer than blocks",
         std::string(kSmallBlock, 'a') + "\n" + std::string(2 * kSmallBlock + 1, 'b') + "\n" +
             std::string(kSmallBlock - 1, 'c'),
         3},
        {"a Ctrl-Z ends the text", std::string(kPiece - 1, 'a') + "\x1a" + full + "\n", 0},
    };

    std::mt19937 random(4094);
    std::vector<std::pair<std::string, std::unique_ptr<Tree>>> trees;
    trees.emplace_back("a small table", std::make_unique<Tree>());
    trees.back().second->Insert("ab", "<ab>");
    trees.emplace_back("words", std::make_unique<Tree>());
    trees.emplace_back("parts", std::make_unique<Tree>());
    for (std::size_t entry = 0; entry < 12000; ++entry) {
        InsertRandomKey(*trees[1].second, random, "abcdefghijklmnop", 3 + random() % 10, entry);
        InsertRandomKey(*trees[2].second, random, "abcdefghijklmnop", 16 + random() % 4, entry);
    }
    for (const std::size_t large : {1, 2}) {
        ASSERT_GT(Scanner(*trees[large].second).TableBytes(), std::size_t{1} << 18);
    }
    trees.emplace_back("a key with a CR", std::make_unique<Tree>());
    trees.back().second->Insert("a\rb", "<CR>");
    trees.back().second->Insert("b", "<b>");

    for (const Case& c : cases) {
        ASSERT_EQ(CutLinesOf(c.text), c.cutLines) << c.name;
        for (auto& [treeName, tree] : trees) {
            const std::string expected = Walked(*tree, c.text);  // counts by TranslateFile
            for (const unsigned threads : {1u, 3u}) {
                EXPECT_EQ(ByBlocks(*tree, c.text, threads, kSmallBlock, 1000), expected)
                    << c.name << ", " << treeName << ", " << threads << " threads";
            }
            const Scanner scanner(*tree);
            // The text as one block, where the scanner takes such keys.
            const std::string_view text = std::string_view(c.text).substr(0, c.text.find('\x1a'));
            MemorySink sink;
            TextOutput output(sink);
            const std::size_t cutLines = scanner.TranslatesBlocks()
                                             ? scanner.TranslateBlock(text, output)
                                             : TranslateBlockByLines(text, output, scanner);
            ASSERT_TRUE(output.Close());
            EXPECT_EQ(cutLines, c.cutLines) << c.name << ", " << treeName;
            EXPECT_EQ(sink.Bytes(), expected) << c.name << ", " << treeName;
        }
    }
}

}  // namespace
}  // namespace wmill
