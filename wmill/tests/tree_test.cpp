/*
 * Exercises the balanced tree of keys and replacements: how keys compare, how insertion shapes the
 * tree, where texts are stored and what clearing leaves behind. Small cases compare the text of a
 * whole tree, from Shape and Balances, with an exact expected string. Larger ones insert the same
 * keys into a Tree and into the recursive ModelNode tree below, which relinks its nodes, and the
 * two shapes must agree. Rotations move entries between node objects, so a Node pointer kept
 * across an insertion may hold another key afterwards; an entry is looked up again with Find.
 */
#include "wmill/tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tree_check.h"

namespace wmill {
namespace {

using tests::Balances;
using tests::CountNodes;
using tests::Find;
using tests::Height;
using tests::Shape;
using tests::TreeIsValid;

// Gives a string of exactly one byte, for values 0 to 255. Values from 0x80 up become negative
// where char is signed.
std::string Byte(unsigned value) {
    return std::string(1, static_cast<char>(value));
}

// The result is compared with exactly -1, 0 or 1, so a difference of the right sign but another
// size fails. Read as signed, 0xE0 is -32 and 0x80 is -128: both sort before "a" (97), and 0xE0
// sorts after 0x80.
TEST(CompareKeys, OrdersBytesAsSignedValuesAndPrefixesFirst) {
    struct Case {
        std::string first;
        std::string second;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"abc", "abc", 0},
        {"", "a", -1},
        {"", "", 0},
        {"a", "", 1},
        {"Z", "a", -1},
        {Byte(0xE0), "a", -1},
        {Byte(0xE0), Byte(0x80), 1},
        {Byte(0xFF), " ", -1},
        {Byte(0x7F), Byte(0x80), 1},
        // A zero byte is an ordinary byte: it sorts after 0x80..0xFF and before 0x01.
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},
        {std::string("a\0", 2), "a", 1},
        {std::string("\0", 1), Byte(0x01), -1},
        {std::string("\0", 1), Byte(0xFF), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareKeys(c.first, c.second), c.expected)
            << ::testing::PrintToString(c.first) << " against "
            << ::testing::PrintToString(c.second);
    }
}

// A head holds the key's first eight bytes with their top bits flipped, most significant
// first, and zeros after a shorter key, whether the key is longer than eight bytes or not.
TEST(KeyHead, HoldsTheFirstEightBytesFlippedAndZerosAfterAShorterKey) {
    struct Case {
        std::string key;
        std::uint64_t expected;
    };
    // "a" is 0x61; with its top bit flipped it is 0xE1, and it fills the highest byte. Flipping
    // maps the signed range -128 to 127 onto 0 to 255 in the same order, so unsigned comparison of
    // two different heads orders their keys as signed bytes do. Equal heads decide nothing:
    // "abcdefgh" and "abcdefghijk" share one. The last case has a ninth byte, 0x55, which must
    // leave no trace.
    const Case cases[] = {
        {"", 0},
        {"a", 0xE100'0000'0000'0000u},
        {Byte(0x80), 0},  // as the empty key: the heads alone do not order these two
        {std::string("\0\xff", 2), 0x807F'0000'0000'0000u},
        {"abcdefg", 0xE1E2'E3E4'E5E6'E700u},
        {"abcdefgh", 0xE1E2'E3E4'E5E6'E7E8u},
        {"abcdefghijk", 0xE1E2'E3E4'E5E6'E7E8u},
        {std::string("\xff\x80\x7f\0\x01\xfe\x81\x00\x55", 9), 0x7F00'FF80'817E'0180u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyHead(c.key), c.expected) << ::testing::PrintToString(c.key);
    }
}

// Inserts in the order given, which decides the shape. Each replacement is "r" and the key, so a
// test can tell from it which key it came with.
void InsertAll(Tree& tree, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        tree.Insert(key, "r" + key);
    }
}

// Splits a text into keys of one character, so that "312" stands for inserting 3, then 1, then 2.
std::vector<std::string> Characters(std::string_view keys) {
    std::vector<std::string> result;
    for (char key : keys) {
        result.emplace_back(1, key);
    }
    return result;
}

TEST(TreeInsert, WorkedExamplesGiveExactShapesAndBalances) {
    struct Case {
        std::string_view order;
        std::string_view shape;
        std::string_view balances;  // balances other than 0, in key order
    };
    // A shape is written as key(left, right), with "-" for a missing child and a leaf as its bare
    // key. A balance is the height of the right subtree minus that of the left. In "528134" the
    // first five keys give 5(2(1, 3), 8); adding 4 below 3 brings 5 to -2 while 2 leans right, so
    // a double rotation lifts 3 to the top. The closing 0 of "5281340" then brings 2 to -2, and a
    // single rotation lifts 1.
    const Case cases[] = {
        {"1", "1", ""},
        {"12", "1(-, 2)", "1: 1"},
        {"21", "2(1, -)", "2: -1"},
        {"123", "2(1, 3)", ""},
        {"321", "2(1, 3)", ""},
        {"312", "2(1, 3)", ""},
        {"132", "2(1, 3)", ""},
        {"528134", "3(2(1, -), 5(4, 8))", "2: -1"},
        {"5281340", "3(1(0, 2), 5(4, 8))", ""},
        {"582976", "7(5(2, 6), 8(-, 9))", "8: 1"},
        {"abcdefg", "d(b(a, c), f(e, g))", ""},
        {"212", "2(1, -)", "2: -1"},
    };
    for (const Case& c : cases) {
        Tree tree;
        InsertAll(tree, Characters(c.order));
        EXPECT_EQ(Shape(tree.root), c.shape) << "order " << c.order;
        EXPECT_EQ(Balances(tree), c.balances) << "order " << c.order;
        EXPECT_TRUE(TreeIsValid(tree)) << "order " << c.order;
    }
}

// The rotations exchange entries between node objects: the root object stays, and the
// object made for another key ends up holding the root's former entry.
TEST(TreeInsert, RotationsExchangeEntriesInsteadOfRelinkingTheRoot) {
    {
        Tree tree;
        tree.Insert("1", "one");
        const Node* madeForOne = tree.root;
        tree.Insert("2", "two");
        const Node* madeForTwo = tree.root->right;
        tree.Insert("3", "three");  // RotateLeft at the root
        // The root object took over entry 2, and the object made for 2 took entry 1 and moved to
        // the left side. Code that keeps a Node pointer across an insertion must expect this.
        EXPECT_EQ(tree.root, madeForOne);
        EXPECT_EQ(tree.root->Key(), "2");
        EXPECT_EQ(tree.root->Replacement(), "two");
        EXPECT_EQ(tree.root->left, madeForTwo);
        EXPECT_EQ(madeForTwo->Key(), "1");
        EXPECT_EQ(madeForTwo->Replacement(), "one");
    }
    {
        Tree tree;
        tree.Insert("3", "three");
        const Node* madeForThree = tree.root;
        tree.Insert("1", "one");
        const Node* madeForOne = tree.root->left;
        tree.Insert("2", "two");  // RotateLeftRight at the root
        // Taken after the rotation, unlike the pointers above. The root and its left child are the
        // objects made for 3 and 1, as checked below, so the right child can only be the one made
        // for 2.
        const Node* madeForTwo = tree.root->right;
        EXPECT_EQ(tree.root, madeForThree);
        EXPECT_EQ(tree.root->Key(), "2");
        EXPECT_EQ(tree.root->left, madeForOne);
        EXPECT_EQ(madeForTwo->Key(), "3");
        EXPECT_EQ(madeForTwo->Replacement(), "three");
    }
}

TEST(TreeInsert, EqualKeyKeepsTheFirstReplacement) {
    Tree tree;
    tree.Insert("2", "first");
    tree.Insert("1", "one");
    const std::string shapeBefore = Shape(tree.root);
    tree.Insert("2", "second");
    EXPECT_EQ(Shape(tree.root), shapeBefore);
    EXPECT_EQ(Find(tree, "2")->Replacement(), "first");
    EXPECT_EQ(CountNodes(tree.root), 2u);
}

// Entries whose texts the tree was handed build the tree that copied texts build, the texts
// read where they lie, the first of equal keys kept; the tree frees the blocks it was given.
TEST(TreeInsert, StoredTextsBuildTheSameTreeWithoutCopies) {
    // Both repeated keys fall into a later block than their first entry. The first "c" has an
    // empty replacement, which must count as a value and not be filled in by the later "dropped".
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"m", "1"},  {"c", ""},        {"x", "333"},  {"a", "4"},
        {"e", "55"}, {"c", "dropped"}, {"", "empty"}, {"longer key", "and its replacement"},
        {"d", "6"},  {"m", "dropped"},
    };
    Tree copied;
    Tree stored;
    for (std::size_t first = 0; first < entries.size(); first += 4) {
        // A block of up to four entries, each key followed by its replacement.
        std::string texts;
        for (std::size_t index = first; index < std::min(first + 4, entries.size()); ++index) {
            texts += entries[index].first + entries[index].second;
        }
        TextsBlock block = MakeTextsBlock(texts.size() + 1);
        std::copy(texts.begin(), texts.end(), block.get());
        // The address is taken before the block is moved into the tree, because the moved-from
        // handle need not give it any more. The bytes themselves must stay where they are: the
        // stored entries point into them.
        const char* at = block.get();
        stored.AdoptTexts(std::move(block));
        for (std::size_t index = first; index < std::min(first + 4, entries.size()); ++index) {
            const auto& [key, replacement] = entries[index];
            copied.Insert(key, replacement);
            // A size that grows shows that the key was new. For a repeated key Find gives the node
            // of the first entry, whose texts lie elsewhere, so the address is not compared then.
            const std::size_t before = stored.Size();
            stored.InsertStored({at, key.size()}, {at + key.size(), replacement.size()});
            if (stored.Size() > before) {
                EXPECT_EQ(Find(stored, key)->texts, at) << key;
            }
            // Steps past the texts of a dropped entry too, or each later entry in the block would
            // be read from the wrong place. The first block is "m1cx333a4", with entries starting
            // at 0, 2, 3 and 7.
            at += key.size() + replacement.size();
        }
    }
    EXPECT_TRUE(TreeIsValid(stored));
    EXPECT_EQ(Shape(stored.root), Shape(copied.root));
    EXPECT_EQ(Balances(stored), Balances(copied));
    EXPECT_EQ(stored.Size(), copied.Size());
    EXPECT_EQ(stored.TextBytes(), copied.TextBytes());
    for (const auto& [key, replacement] : entries) {
        EXPECT_EQ(Find(stored, key)->Replacement(), Find(copied, key)->Replacement()) << key;
    }
    EXPECT_EQ(Find(stored, "c")->Replacement(), "");
    stored.Clear();
    EXPECT_EQ(stored.root, nullptr);
}

TEST(TreeInsert, EmptyKeySortsFirstAndASecondOneIsDropped) {
    Tree tree;
    InsertAll(tree, {"m", "f", "t"});
    tree.Insert("", "empty");
    tree.Insert("", "again");
    // The nothing before the comma is the node of the empty key; the "-" after it is a child that
    // does not exist.
    EXPECT_EQ(Shape(tree.root), "m(f(, -), t)");
    EXPECT_EQ(tree.root->left->left->Replacement(), "empty");
    EXPECT_EQ(CountNodes(tree.root), 4u);
}

TEST(TreeInsert, HighByteKeyBecomesTheFirstNodeInKeyOrder) {
    Tree tree;
    InsertAll(tree, {"m", "f", "t", "a", "z", "!"});
    tree.Insert(Byte(0xE0), "cyrillic a");
    const Node* first = tree.root;
    while (first->left != nullptr) {
        first = first->left;
    }
    EXPECT_EQ(first->Key(), Byte(0xE0));
    EXPECT_TRUE(TreeIsValid(tree));
}

TEST(TreeInsert, AscendingKeysFillAPerfectTree) {
    for (int levels = 1; levels <= 12; ++levels) {
        Tree tree;
        // This many keys fill the given number of levels completely, for example 7 keys for 3
        // levels, so that every balance must be 0.
        const int count = (1 << levels) - 1;
        for (int index = 0; index < count; ++index) {
            char key[16];
            // The leading zeros make the order of the texts the order of the numbers; without them
            // "10" would sort before "2".
            std::snprintf(key, sizeof key, "%06d", index);
            tree.Insert(key, "");
        }
        EXPECT_EQ(Height(tree.root), levels);
        EXPECT_EQ(Balances(tree), "") << levels << " levels";
        EXPECT_TRUE(TreeIsValid(tree));
    }
}

TEST(TreeInsert, HundredThousandAscendingKeysStayBalanced) {
    Tree tree;
    constexpr int kCount = 100000;
    for (int index = 0; index < kCount; ++index) {
        char key[16];
        std::snprintf(key, sizeof key, "k%06d", index);
        // The replacement is the key without its "k". The buffer is local to the loop body, so the
        // tree must hold its own copy of both texts for the Find at the end to succeed.
        tree.Insert(key, key + 1);
    }
    EXPECT_EQ(CountNodes(tree.root), static_cast<std::size_t>(kCount));
    // Sixteen levels hold at most 65,535 keys, so 17 is also the least height possible. This is
    // stricter than the AVL rule, which would allow a taller tree for this many keys.
    EXPECT_LE(Height(tree.root), 17);  // 2^17 - 1 = 131,071 keys fill 17 levels
    EXPECT_TRUE(TreeIsValid(tree));
    EXPECT_EQ(Find(tree, "k054321")->Replacement(), "054321");
}

TEST(TreeInsert, LongTextsAreStoredWhole) {
    struct Case {
        std::size_t keyLength;
        std::size_t replacementLength;
    };
    // Around a node's head of 8 bytes, and around the 16 KiB beyond which an entry's texts
    // take a block of their own.
    const Case cases[] = {{7, 39},    {8, 0},     {9, 40},    {100, 4094},    {4094, 1},
                          {16384, 0}, {16384, 1}, {0, 16385}, {70000, 70000}, {3, 3}};
    Tree tree;
    std::vector<std::pair<std::string, std::string>> entries;
    char fill = 'a';
    for (const Case& c : cases) {
        std::string key(c.keyLength, fill);
        if (!key.empty()) {
            key.back() = '!';  // distinct even where one key would begin another
        }
        std::string replacement(c.replacementLength, static_cast<char>(fill + 1));
        tree.Insert(key, replacement);
        entries.emplace_back(key, replacement);
        ASSERT_TRUE(TreeIsValid(tree));
        ++fill;
    }
    // All entries are read again once the last is in, so that a later entry written over an
    // earlier one would show.
    for (const auto& [key, replacement] : entries) {
        const Node* node = Find(tree, key);
        ASSERT_NE(node, nullptr) << key.size();
        EXPECT_EQ(node->Key(), key);
        EXPECT_EQ(node->Replacement(), replacement);
    }
}

// A first block of any size: the entries beyond it go on into the blocks that follow, 43,690
// nodes each, every node made whole when it is taken.
TEST(TreeInsert, EntriesBeyondTheFirstBlockGoOnIntoTheNextOnes) {
    constexpr int kCount = 50000;  // a first block, a full second one and a third
    // With 128 nodes in the first block, 43,690 go into the second and 6,182 into the third; with
    // none in the first, 6,310 are left for the third.
    for (const std::size_t firstBlockNodes : {0, 1, 5, 128}) {
        Tree tree(firstBlockNodes);
        for (int index = 0; index < kCount; ++index) {
            // 7919 has no factor in common with 50,000, so the products modulo kCount run through
            // every number from 0 to 49,999 once, in scattered order. There are no repeated keys,
            // and the size must equal kCount.
            const std::string key = std::to_string(index * 7919 % kCount);
            tree.Insert(key, key + "r");
        }
        EXPECT_EQ(tree.Size(), static_cast<std::size_t>(kCount)) << firstBlockNodes;
        EXPECT_EQ(CountNodes(tree.root), static_cast<std::size_t>(kCount)) << firstBlockNodes;
        EXPECT_TRUE(TreeIsValid(tree)) << firstBlockNodes;
        for (int index = 0; index < kCount; index += 997) {
            const std::string key = std::to_string(index);
            const Node* node = Find(tree, key);
            ASSERT_NE(node, nullptr) << firstBlockNodes << ", " << key;
            EXPECT_EQ(node->Replacement(), key + "r") << firstBlockNodes;
        }
    }
}

TEST(TreeClear, EmptiesTheTreeWhichThenTakesEntriesAgain) {
    Tree tree;
    for (int index = 0; index < 10000; ++index) {
        tree.Insert(std::to_string(index * 7919 % 10000), std::string(index % 50, 'r'));
    }
    EXPECT_EQ(tree.Size(), 10000u);
    tree.Clear();
    EXPECT_EQ(tree.root, nullptr);
    EXPECT_EQ(tree.Size(), 0u);
    EXPECT_EQ(tree.TextBytes(), 0u);
    // The same seven keys as in the worked examples must give the same shape here, so nothing of
    // the 10,000 earlier entries may influence the reused tree.
    InsertAll(tree, Characters("5281340"));
    EXPECT_EQ(Shape(tree.root), "3(1(0, 2), 5(4, 8))");
    EXPECT_EQ(tree.Size(), 7u);
    EXPECT_TRUE(TreeIsValid(tree));
}

TEST(TreeInsert, ZeroBytesAreOrdinaryInKeysAndReplacements) {
    Tree tree;
    // The lengths are passed explicitly because a string made from the bare literal ends at its
    // first zero byte. Both longer keys would then be "a", and the tree would hold one node
    // instead of three.
    tree.Insert(std::string("a\0b", 3), std::string("x\0y", 3));
    tree.Insert(std::string("a\0c", 3), "second");
    tree.Insert("a", "third");
    EXPECT_EQ(CountNodes(tree.root), 3u);
    EXPECT_EQ(Find(tree, std::string("a\0b", 3))->Replacement(), std::string("x\0y", 3));
    EXPECT_TRUE(TreeIsValid(tree));
}

// Builds a node of `tree` with the given key and children; the balance is set from the
// heights.
Node* Make(Tree& tree, std::string_view key, Node* left = nullptr, Node* right = nullptr) {
    // The node is made by the tree but linked by hand, which allows shapes that Insert cannot
    // produce.
    Node* node = tree.MakeNode(key, "");
    node->left = left;
    node->right = right;
    // Children must be complete before their parent is made, since their heights are measured
    // here. In the first tree below, "c" has heights 1 on the left and 3 on the right, so its
    // balance is 2.
    node->balance = Height(right) - Height(left);
    return node;
}

// A child of balance 0 under a node of balance +/-2 never arises on insertion, but the
// rotation's balance rules still give the true heights and report an unchanged height.
TEST(Rebalance, HeavyChildOfBalanceZeroRotatesSinglyAndKeepsTheHeight) {
    {
        Tree tree;
        tree.root = Make(
            tree, "c", Make(tree, "a"),
            Make(tree, "f", Make(tree, "e", Make(tree, "d")), Make(tree, "h", Make(tree, "g"))));
        ASSERT_EQ(tree.root->balance, 2);
        // The tree is four levels high before and after: "f" rises, "c" sinks and takes over "e",
        // and the deepest leaf is still on the fourth level. The result 0 tells a caller that the
        // balances further up need no change.
        EXPECT_EQ(Rebalance(tree.root), 0);
        EXPECT_EQ(Shape(tree.root), "f(c(a, e(d, -)), h(g, -))");
        EXPECT_EQ(Balances(tree), "c: 1; e: -1; f: -1; h: -1");
        EXPECT_TRUE(TreeIsValid(tree));
    }
    {
        Tree tree;
        tree.root = Make(
            tree, "f",
            Make(tree, "c", Make(tree, "b", Make(tree, "a")), Make(tree, "e", Make(tree, "d"))),
            Make(tree, "g"));
        ASSERT_EQ(tree.root->balance, -2);
        // The mirror image: "c" rises, "f" sinks and takes over "e", and the height stays at four.
        EXPECT_EQ(Rebalance(tree.root), 0);
        EXPECT_EQ(Shape(tree.root), "c(b(a, -), f(e(d, -), g))");
        EXPECT_EQ(Balances(tree), "b: -1; c: 1; e: -1; f: -1");
        EXPECT_TRUE(TreeIsValid(tree));
    }
}

TEST(Rebalance, LeavesBalancedNodesAlone) {
    // These orders give a root of balance 0, 1, -1 and 0 again, the whole range that needs no
    // rotation.
    for (std::string_view order : {"1", "12", "21", "213"}) {
        Tree tree;
        InsertAll(tree, Characters(order));
        const std::string shape = Shape(tree.root);
        EXPECT_EQ(Rebalance(tree.root), 0);
        EXPECT_EQ(Shape(tree.root), shape);
    }
}

// A plain recursive AVL insertion that relinks parents, as textbooks write it. Exchanging
// entries instead of relinking must give the same keys in the same places.
struct ModelNode {
    std::string key;
    std::unique_ptr<ModelNode> left;
    std::unique_ptr<ModelNode> right;
    // Levels from this node down, itself included. A new node is a leaf, hence 1; a missing child
    // counts as 0.
    int height = 1;
};

int ModelHeight(const std::unique_ptr<ModelNode>& node) {
    return node ? node->height : 0;
}

// Reads only the heights stored in the children, so those must be right already. After a rotation
// the node that sank is updated before the one that rose.
void Update(ModelNode& node) {
    node.height = std::max(ModelHeight(node.left), ModelHeight(node.right)) + 1;
}

// Takes the owning link itself, either the root or a parent's child pointer, so that the last
// assignment puts the risen node in the parent's place. The right child must exist. 1(-, 2(-, 3))
// becomes 2(1, 3).
void RotateModelLeft(std::unique_ptr<ModelNode>& top) {
    // The child is moved out first, because assigning to top->right while it still owned the child
    // would destroy that whole subtree.
    std::unique_ptr<ModelNode> risen = std::move(top->right);
    top->right = std::move(risen->left);
    Update(*top);
    risen->left = std::move(top);
    Update(*risen);
    top = std::move(risen);
}

// The mirror image of RotateModelLeft: the left child must exist, and its right subtree passes to
// the node that sinks.
void RotateModelRight(std::unique_ptr<ModelNode>& top) {
    std::unique_ptr<ModelNode> risen = std::move(top->left);
    top->left = std::move(risen->right);
    Update(*top);
    risen->right = std::move(top);
    Update(*risen);
    top = std::move(risen);
}

// Goes down to the empty link where the key belongs, then updates heights and rotates on the way
// back up. One insertion raises a subtree by one level at most, so the difference never goes
// beyond 2 either way. A key already present changes nothing.
void InsertModel(std::unique_ptr<ModelNode>& node, const std::string& key) {
    if (!node) {
        node = std::make_unique<ModelNode>();
        node->key = key;
        return;
    }
    // The model uses the same comparison as the tree, so it checks the shape and not the key
    // order; that is what the CompareKeys cases are for.
    const std::int32_t order = CompareKeys(key, node->key);
    if (order == 0) {
        return;
    }
    InsertModel(order < 0 ? node->left : node->right, key);
    Update(*node);
    const int difference = ModelHeight(node->right) - ModelHeight(node->left);
    if (difference == 2) {
        // A right child that leans left needs two rotations. For the order "132" the node 1 has 3
        // on its right with 2 below it on the left: turning 3 right gives 1(-, 2(-, 3)), and
        // turning 1 left gives 2(1, 3). Without the first turn the tree would stay just as high.
        if (ModelHeight(node->right->left) > ModelHeight(node->right->right)) {
            RotateModelRight(node->right);
        }
        RotateModelLeft(node);
    } else if (difference == -2) {
        // The same in mirror image, as for the order "312".
        if (ModelHeight(node->left->right) > ModelHeight(node->left->left)) {
            RotateModelLeft(node->left);
        }
        RotateModelRight(node);
    }
}

// Must write exactly the notation of Shape, since the two texts are compared as they are: a bare
// key for a leaf, and "-" for a missing child beside an existing one.
std::string ModelShape(const std::unique_ptr<ModelNode>& node) {
    if (!node) {
        return "-";
    }
    std::string text = node->key;
    if (node->left || node->right) {
        text.append("(").append(ModelShape(node->left)).append(", ");
        text.append(ModelShape(node->right)).append(")");
    }
    return text;
}

// Keys over a small alphabet that mixes high bytes, a zero byte and ASCII, of lengths
// 0 to 8 and 35 to 62, so that keys often begin alike, repeat, and end within, at and
// beyond the eight bytes of a node's head.
std::string RandomKey(std::mt19937& random) {
    static const char kAlphabet[] = {'a', 'b', 'c', 'z', '\0', '\x80', '\xe0', '\xff'};
    std::uniform_int_distribution<int> lengthChoice(0, 9);
    // The array is built from single characters and has no closing zero, so its size is exactly
    // the number of letters and the last index is one less.
    std::uniform_int_distribution<int> letterChoice(0, sizeof kAlphabet - 1);
    int length = lengthChoice(random);
    if (length == 9) {
        length = 35 + lengthChoice(random) * 3;  // 35 to 62: far beyond the head
    }
    std::string key;
    for (int index = 0; index < length; ++index) {
        key += kAlphabet[letterChoice(random)];
    }
    return key;
}

TEST(TreeInsert, SeededRandomOrdersKeepEveryInvariantAfterEachInsertion) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        // A fixed seed repeats the same keys on each run with the same standard library, so the
        // seed and insertion number in a failure message are enough to find it again.
        std::mt19937 random(seed);
        Tree tree;
        std::unique_ptr<ModelNode> model;
        std::vector<std::pair<std::string, std::string>> firstEntries;  // key, first replacement
        const Node* rootObject = nullptr;
        const int insertions = seed <= 36 ? 300 : 1500;
        for (int insertion = 0; insertion < insertions; ++insertion) {
            const std::string key = RandomKey(random);
            // The insertion number at the front makes every replacement different, so keeping the
            // wrong one of two equal keys would be noticed.
            const std::string replacement =
                std::to_string(insertion) + std::string(insertion % 45, 'r');
            // Has to come before the insertion, after which the key would always be found. Only
            // the replacement that came with the first use of a key is expected at the end.
            if (Find(tree, key) == nullptr) {
                firstEntries.emplace_back(key, replacement);
            }
            tree.Insert(key, replacement);
            InsertModel(model, key);
            if (rootObject == nullptr) {
                rootObject = tree.root;
            }
            // The root keeps the address it got at the first insertion, through every rotation.
            ASSERT_EQ(tree.root, rootObject) << "seed " << seed;
            ASSERT_TRUE(TreeIsValid(tree)) << "seed " << seed << ", insertion " << insertion;
            ASSERT_EQ(Shape(tree.root), ModelShape(model))
                << "seed " << seed << ", insertion " << insertion;
        }
        ASSERT_EQ(CountNodes(tree.root), firstEntries.size());
        for (const auto& [key, replacement] : firstEntries) {
            const Node* node = Find(tree, key);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->Replacement(), replacement);
        }
    }
}

// Each key is new, so every insertion adds a node. The keys are numbers without leading zeros and
// sort as text, "10" before "2", in the tree and in the model alike. The shapes are compared once
// per order, after the last key.
TEST(TreeInsert, ShuffledOrdersOfDistinctKeysMatchTheModel) {
    for (unsigned seed = 100; seed < 110; ++seed) {
        std::mt19937 random(seed);
        std::vector<int> order(5000);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), random);
        Tree tree;
        std::unique_ptr<ModelNode> model;
        for (int value : order) {
            const std::string key = std::to_string(value);
            tree.Insert(key, key);
            InsertModel(model, key);
        }
        EXPECT_TRUE(TreeIsValid(tree));
        EXPECT_EQ(Shape(tree.root), ModelShape(model)) << "seed " << seed;
    }
}

// A copied node would share its children with the original through plain pointers, and a copied
// tree would point to nodes that another tree frees. The build stops if either becomes copyable.
static_assert(!std::is_copy_constructible_v<Node>);
static_assert(!std::is_copy_constructible_v<Tree>);

}  // namespace
}  // namespace wmill
