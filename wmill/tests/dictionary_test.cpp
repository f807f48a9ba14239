#include "wmill/dictionary.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "memory_files.h"
#include "tree_check.h"
#include "wmill/scanner.h"

namespace wmill {
namespace {

using tests::CountNodes;
using tests::Find;
using tests::MemorySource;
using tests::TreeIsValid;

struct LineCase {
    std::string line;
    bool ignorable;
    std::string key;
    std::string replacement;
};

TEST(CutDictionaryLine, CutsKeyAndReplacement) {
    const LineCase cases[] = {
        {"colour color", false, "colour", "color"},
        {"  colour\t\tcolor  ", false, "colour", "color"},
        {"colour\tcolor ; British form", false, "colour", "color"},
        {"; any comment", true, "", ""},
        {" \t ", true, "", ""},
        {"", true, "", ""},
        {"the", false, "the", ""},
        {"Mr 'Mister '", false, "Mr", "Mister "},
        {"x 'a b'", false, "x", "a b"},
        {"x 'a", false, "x", "'a"},
        {"x ''", false, "x", ""},
        {"x '''", false, "x", "'"},
        {"x \"a b\"", false, "x", "a b"},
        {"x \"a b'", false, "x", "\"a b'"},
        {"x '", false, "x", "'"},
        {"x \"", false, "x", "\""},
        {"'a b' c", false, "'a", "b' c"},
        {"a;b c", false, "a", ""},
        {"x y;z;w", false, "x", "y"},  // the first ";" cuts
        {"colour color\t", false, "colour", "color"},
        {"x   y   z", false, "x", "y   z"},
        {"x 'a;b'", false, "x", "'a"},
        {"x\t \t'\t'", false, "x", "\t"},
        {"\x0b"
         "a b",
         false,
         "\x0b"
         "a",
         "b"},  // only space and tab are blanks
        {std::string("a\0b c\0", 6), false, std::string("a\0b", 3), std::string("c\0", 2)},
    };
    for (const LineCase& c : cases) {
        const DictionaryLine cut = CutDictionaryLine(c.line);
        EXPECT_EQ(cut.ignorable, c.ignorable) << ::testing::PrintToString(c.line);
        EXPECT_EQ(cut.key, c.key) << ::testing::PrintToString(c.line);
        EXPECT_EQ(cut.replacement, c.replacement) << ::testing::PrintToString(c.line);
    }
}

void Load(Tree& tree, const std::string& file, bool reverse) {
    MemorySource source(file, 7);
    TextInput input(source);
    LoadDictionary(input, tree, reverse);
    EXPECT_TRUE(input.AtEnd());
    EXPECT_FALSE(input.Failed());
    EXPECT_TRUE(TreeIsValid(tree));
}

// The entries of a loaded tree in key order, as "key=replacement".
void AppendEntries(const Node* node, std::vector<std::string>& entries) {
    if (node != nullptr) {
        AppendEntries(node->left, entries);
        entries.push_back(std::string(node->Key()) + "=" + std::string(node->Replacement()));
        AppendEntries(node->right, entries);
    }
}

std::vector<std::string> Entries(const std::string& file, bool reverse) {
    Tree tree;
    Load(tree, file, reverse);
    std::vector<std::string> entries;
    AppendEntries(tree.root, entries);
    return entries;
}

TEST(LoadDictionary, LoadsFilesForwardAndReverse) {
    struct Case {
        std::string name;
        std::string file;
        std::vector<std::string> forward;
        std::vector<std::string> reverse;
    };
    const std::vector<Case> cases = {
        {"empty file", "", {}, {}},
        {"comments and blanks only", "; one\n\n \t\n;two\n", {}, {}},
        {"one entry", "colour color\n", {"colour=color"}, {"color=colour"}},
        {"entry with trailing blank", "Mr 'Mister '\n", {"Mr=Mister "}, {"Mister =Mr"}},
        {"key alone", "the\n", {"the="}, {"=the"}},
        {"keys alone, reversed", "the\na\n", {"a=", "the="}, {"=the"}},
        {"first line wins", "cat dog\ncat mouse\n", {"cat=dog"}, {"dog=cat", "mouse=cat"}},
        {"first line wins reversed",
         "colour color\nhue color\n",
         {"colour=color", "hue=color"},
         {"color=colour"}},
        {"last line without line feed", "a 1\nb 2", {"a=1", "b=2"}, {"1=a", "2=b"}},
        {"CR LF and CR inside", "co\rl x\r\nb y\r\n", {"b=y", "col=x"}, {"x=col", "y=b"}},
        {"text after Ctrl-Z is never read",
         "a 1\n\x1a"
         "b 2\n",
         {"a=1"},
         {"1=a"}},
        {"Ctrl-Z inside an entry",
         "ab c\x1a"
         "d\n",
         {"ab=c"},
         {"c=ab"}},
        {"replacement with blanks", "x   y   z\n", {"x=y   z"}, {"y   z=x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Entries(c.file, false), c.forward) << c.name;
        EXPECT_EQ(Entries(c.file, true), c.reverse) << c.name << ", reversed";
    }
}

TEST(LoadDictionary, LongLinesArriveInPiecesOfAtMost4094Characters) {
    // A comment longer than a read: its rest is read as a line of its own.
    const std::string comment = ";" + std::string(4093, 'c') + "rest of it\n";
    EXPECT_EQ(Entries(comment, false), std::vector<std::string>{"rest=of it"});
    // A long entry: the key takes the first piece whole, the second piece is another entry.
    const std::string longKey(4094, 'k');
    EXPECT_EQ(Entries(longKey + "x y\n", false), (std::vector<std::string>{longKey + "=", "x=y"}));
}

TEST(LoadDictionary, LongEntriesAreStoredWhole) {
    const std::string key(40, 'k');
    const std::string replacement(300, 'r');
    Tree tree;
    Load(tree, key + " " + replacement + "\nshort word\n", false);
    ASSERT_NE(Find(tree, key), nullptr);
    EXPECT_EQ(Find(tree, key)->Replacement(), replacement);
    Tree reversed;
    Load(reversed, key + " " + replacement + "\n", true);
    ASSERT_NE(Find(reversed, replacement), nullptr);
    EXPECT_EQ(Find(reversed, replacement)->Replacement(), key);
}

TEST(LoadDictionary, InsertsInFileOrderSoTheFileDecidesTheShape) {
    Tree tree;
    Load(tree, "1 a\n2 b\n3 c\n", false);
    EXPECT_EQ(tests::Shape(tree.root), "2(1, 3)");
    Tree other;
    Load(other, "ab 2\na 1\n", false);
    EXPECT_EQ(tests::Shape(other.root), "ab(a, -)");
}

// A dictionary large enough that the loading walks ahead down the tree: the tree is still
// the one that inserting the entries one by one in file order builds, node for node, with
// keys that share their first eight bytes, keys given twice and lines that hold no entry.
TEST(LoadDictionary, LargeDictionariesBuildTheTreeOfTheirInsertionOrder) {
    std::mt19937 random(11);
    std::string file;
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t line = 0; line < 150'000; ++line) {
        if (line % 1000 == 0) {
            file += "; a comment\n\n";
        }
        std::string key;
        if (random() % 8 == 0 && !entries.empty()) {
            key = entries[random() % entries.size()].first;  // given twice: the first wins
        } else {
            key = random() % 4 == 0 ? "commonhead" : "";
            for (std::size_t length = 1 + random() % 6; length > 0; --length) {
                key += static_cast<char>('a' + random() % 26);
            }
        }
        const std::string replacement = std::to_string(line);
        file += key + " " + replacement + "\n";
        entries.emplace_back(key, replacement);
    }
    for (const bool reverse : {false, true}) {
        Tree loaded;
        Load(loaded, file, reverse);
        Tree inserted;
        for (const auto& [key, replacement] : entries) {
            if (reverse) {
                inserted.Insert(replacement, key);
            } else {
                inserted.Insert(key, replacement);
            }
        }
        EXPECT_EQ(tests::Shape(loaded.root), tests::Shape(inserted.root)) << reverse;
        std::vector<std::string> loadedEntries;
        AppendEntries(loaded.root, loadedEntries);
        std::vector<std::string> insertedEntries;
        AppendEntries(inserted.root, insertedEntries);
        EXPECT_EQ(loadedEntries, insertedEntries) << reverse;
    }
}

TEST(LoadDictionary, ReadErrorEndsLoadingAndIsLeftOnTheStream) {
    MemorySource source("a 1\nb 2\nc 3\n", 1, 6);
    TextInput input(source);
    Tree tree;
    LoadDictionary(input, tree, false);
    EXPECT_TRUE(input.Failed());
    EXPECT_EQ(CountNodes(tree.root), 2u);  // "a 1" and the piece "b "
}

// The tree and the stream's end state after loading `file` (read in chunks of `chunk`
// bytes, failing after `failAfter`) with `threads` and `plan`: the shape, the entries in key
// order, whether the read failed, and the entries as the scanner is compiled from them
// (with their depths), taken from the entries in key order that the loading gave, if any.
struct Loaded {
    std::string shape;
    std::vector<std::string> entries;
    bool atEnd;
    bool failed;
    bool valid;
    bool keptKeyOrder = false;
    std::vector<std::string> sorted;
};

Loaded LoadWith(const std::string& file, bool reverse, unsigned threads, const LoadPlan& plan,
                std::size_t chunk, std::size_t failAfter) {
    MemorySource source(file, chunk, failAfter);
    TextInput input(source);
    Tree tree;
    std::optional<KeyOrder> keyOrder = LoadDictionary(input, tree, reverse, threads, plan);
    Loaded loaded{tests::Shape(tree.root),
                  {},
                  input.AtEnd(),
                  input.Failed(),
                  static_cast<bool>(TreeIsValid(tree)),
                  keyOrder.has_value(),
                  {}};
    AppendEntries(tree.root, loaded.entries);
    const SortedEntries sorted(tree, 1, std::move(keyOrder));
    for (std::size_t index = 0; index < sorted.Size(); ++index) {
        loaded.sorted.push_back(std::string(sorted.Key(index)) + "=" +
                                std::string(sorted.Replacement(index)) + "@" +
                                std::to_string(sorted.Depth(index)));
    }
    return loaded;
}

// With a second thread reading and cutting the lines, the tree is the one the calling
// thread alone builds: the same insertion order, the first entry of a key kept, the loading
// ended where a read fails, whatever the batches and wherever the thread takes over. The
// entries in key order that the thread sorts meanwhile are those copied out of the tree:
// among them keys alike in their first eight bytes, keys a byte apart at any byte of the
// head, or alike but for bytes of 0x80 where a shorter key ends, many given twice.
TEST(LoadDictionary, ASecondThreadBuildsTheSameTree) {
    std::mt19937 random(5);
    std::string large;
    for (std::size_t line = 0; line < 3000; ++line) {
        if (line % 97 == 0) {
            large += "; a comment\r\n\n \t\n";
        }
        std::string key;
        for (std::size_t length = 1 + random() % 5; length > 0; --length) {
            key += static_cast<char>('a' + random() % 6);  // many keys given twice
        }
        large += key + (line % 3 == 0 ? "\t'" : " ") + std::to_string(line) +
                 (line % 3 == 0 ? "'\r\n" : "\n");
    }
    std::string alike;
    for (std::size_t line = 0; line < 3000; ++line) {
        std::string key = line % 2 == 0 ? "sharedprefix" : "s";
        for (std::size_t length = random() % 4; length > 0; --length) {
            key +=
                "\x80\x81\x7f"
                "a"[random() % 4];
        }
        alike += key + " " + std::to_string(line) + "\n";
    }
    // Keys of 6 to 11 bytes from one word, each changed at one position (every one of the
    // head's eight bytes and the three after it) to a byte below, at or above 0x80: many
    // differ from another only at their eighth byte, or end just before or after it.
    std::string oneByteApart;
    for (std::size_t line = 0; line < 3000; ++line) {
        std::string key = std::string("abcdefghijk").substr(0, 6 + random() % 6);
        const std::size_t position = random() % 11;
        if (position < key.size()) {
            key[position] =
                "\x80\xff\x7f"
                "AZa!"[random() % 7];
        }
        oneByteApart += key + " " + std::to_string(line) + "\n";
    }
    struct Case {
        std::string name;
        std::string file;
        std::size_t failAfter;
    };
    const std::vector<Case> cases = {
        {"empty file", "", MemorySource::kNever},
        {"comments and blanks only", "; one\n\n \t\n;two\n", MemorySource::kNever},
        {"first line wins", "cat dog\ncat mouse\nb x\na y\ncat z\n", MemorySource::kNever},
        {"last line without line feed", "a 1\nb 2\nc 3", MemorySource::kNever},
        {"text after Ctrl-Z is never read",
         "a 1\nb 2\n\x1a"
         "c 3\n",
         MemorySource::kNever},
        {"long lines in pieces",
         std::string(5000, 'k') + " r\n" + std::string(4094, 'q') + "\nx y\n",
         MemorySource::kNever},
        {"many lines", large, MemorySource::kNever},
        {"keys alike", alike, MemorySource::kNever},
        {"keys a byte apart anywhere in the head", oneByteApart, MemorySource::kNever},
        {"a read failing mid-file", large, large.size() / 2},
        {"a read failing at once", large, 0},
    };
    const LoadPlan plans[] = {
        {0, 1, 1},           // the thread from the first line, one entry a batch
        {1, 2, 4096},        // a line first, batches far smaller than the look-ahead
        {5, 7, 5000},        // batches cut by their bytes
        {100, 1024, 65536},  // the thread after a hundred lines
        LoadPlan{},
    };
    for (const Case& c : cases) {
        for (const bool reverse : {false, true}) {
            const Loaded alone = LoadWith(c.file, reverse, 1, LoadPlan{}, 7, c.failAfter);
            EXPECT_TRUE(alone.valid) << c.name;
            EXPECT_FALSE(alone.keptKeyOrder) << c.name;
            // With 2 threads the entries are cut on the second; with 4 also sorted there. A
            // system that gives no thread, or no memory for the second thread's batches from
            // the first or the third block of their texts on, or none for the tree's nodes
            // from the first or the fourth entry inserted beside the second thread on, leaves
            // the calling one to read on alone.
            std::vector<std::pair<unsigned, LoadPlan>> runs;
            for (const unsigned threads : {2u, 4u}) {
                for (const LoadPlan& plan : plans) {
                    runs.emplace_back(threads, plan);
                    LoadPlan withoutThreads = plan;
                    withoutThreads.threadsGranted = 0;
                    runs.emplace_back(threads, withoutThreads);
                    for (const std::size_t blocks : {0, 2}) {
                        LoadPlan withoutMemory = plan;
                        withoutMemory.textBlocksGranted = blocks;
                        runs.emplace_back(threads, withoutMemory);
                    }
                    for (const std::size_t inserts : {0, 3}) {
                        LoadPlan treeShort = plan;
                        treeShort.insertsGranted = inserts;
                        runs.emplace_back(threads, treeShort);
                    }
                }
            }
            for (const auto& [threads, plan] : runs) {
                for (const std::size_t chunk : {std::size_t{3}, std::size_t{1} << 20}) {
                    const Loaded shared =
                        LoadWith(c.file, reverse, threads, plan, chunk, c.failAfter);
                    const std::string where =
                        c.name + (reverse ? ", reversed" : "") + ", " + std::to_string(threads) +
                        " threads" + ", serial lines " + std::to_string(plan.serialLines) +
                        ", chunk " + std::to_string(chunk) + ", threads granted " +
                        std::to_string(plan.threadsGranted) + ", blocks granted " +
                        std::to_string(plan.textBlocksGranted) + ", inserts granted " +
                        std::to_string(plan.insertsGranted);
                    EXPECT_TRUE(shared.valid) << where;
                    EXPECT_EQ(shared.shape, alone.shape) << where;
                    EXPECT_EQ(shared.entries, alone.entries) << where;
                    EXPECT_TRUE(shared.atEnd) << where;
                    EXPECT_EQ(shared.failed, alone.failed) << where;
                    EXPECT_EQ(shared.failed, c.failAfter != MemorySource::kNever) << where;
                    EXPECT_EQ(shared.sorted, alone.sorted) << where;
                    if (c.file.size() > 10'000 && c.failAfter == MemorySource::kNever &&
                        plan.textBlocksGranted != 2) {
                        EXPECT_EQ(shared.keptKeyOrder, threads >= 4 && plan.threadsGranted > 0 &&
                                                           plan.textBlocksGranted > 0 &&
                                                           plan.insertsGranted == SIZE_MAX)
                            << where;
                    }
                }
            }
        }
    }
}

// The entries in key order are sorted on the reading thread only while their texts fit the
// collector's 4 MiB: a dictionary of long keys past that (whose copies would cost more than the
// copy out of the tree) gets none, and the same tree, with its texts in the large blocks that
// the reading thread fills batch after batch.
TEST(LoadDictionary, LongTextsGoWithoutTheEntriesInKeyOrder) {
    std::mt19937 random(7);
    const auto dictionary = [&](std::size_t lines, std::size_t keyLength) {
        std::string file;
        for (std::size_t line = 0; line < lines; ++line) {
            std::string key(keyLength, 'k');
            for (char& byte : key) {
                byte = static_cast<char>('a' + random() % 26);
            }
            file += key + " " + std::to_string(line) + "\n";
        }
        return file;
    };
    struct Case {
        std::string name;
        std::string file;
        bool keyOrder;
    };
    const std::vector<Case> cases = {
        {"3 MB of texts", dictionary(3000, 1000), true},
        {"6 MB of texts", dictionary(2000, 3000), false},
    };
    for (const Case& c : cases) {
        const Loaded alone = LoadWith(c.file, false, 1, LoadPlan{}, 1 << 20, MemorySource::kNever);
        for (const LoadPlan& plan : {LoadPlan{0, 1, 1}, LoadPlan{100, 1024, 65536}}) {
            const Loaded shared = LoadWith(c.file, false, 4, plan, 1 << 20, MemorySource::kNever);
            EXPECT_TRUE(shared.valid) << c.name;
            EXPECT_EQ(shared.shape, alone.shape) << c.name;
            EXPECT_EQ(shared.entries, alone.entries) << c.name;
            EXPECT_EQ(shared.sorted, alone.sorted) << c.name;
            EXPECT_EQ(shared.keptKeyOrder, c.keyOrder) << c.name;
        }
    }
}

// A source whose reads run out of memory once it has delivered `throwAfter` bytes.
class ExhaustingSource final : public console32::ByteSource {
  public:
    ExhaustingSource(std::string bytes, std::size_t throwAfter)
        : source_(std::move(bytes), 64), throwAfter_(throwAfter) {}
    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
        if (delivered_ >= throwAfter_) {
            throw std::bad_alloc();
        }
        const std::ptrdiff_t count = source_.Read(buffer, capacity);
        delivered_ += count > 0 ? static_cast<std::size_t>(count) : 0;
        return count;
    }
    bool Close() override { return true; }

  private:
    MemorySource source_;
    std::size_t delivered_ = 0;
    std::size_t throwAfter_;
};

// Memory that runs out on the reading thread reaches the caller as it does without it.
TEST(LoadDictionary, MemoryRunningOutOnTheReadingThreadReachesTheCaller) {
    std::string file;
    for (std::size_t line = 0; line < 2000; ++line) {
        file += "key" + std::to_string(line) + " value\n";
    }
    for (const std::size_t throwAfter : {std::size_t{0}, std::size_t{100}, file.size() / 2}) {
        for (const unsigned threads : {1u, 2u}) {
            ExhaustingSource source(file, throwAfter);
            TextInput input(source);
            Tree tree;
            EXPECT_THROW(LoadDictionary(input, tree, false, threads, LoadPlan{0, 16, 4096}),
                         std::bad_alloc)
                << throwAfter << " " << threads;
        }
    }
}

}  // namespace
}  // namespace wmill
