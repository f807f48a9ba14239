// The shipped transliteration dictionary: one entry for each of the 66 Russian letters
// of code page 1251, every replacement plain ASCII.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "memory_files.h"
#include "tree_check.h"
#include "wmill/dictionary.h"

namespace wmill {
namespace {

// Visits a node before its two subtrees and appends to `fault` instead of stopping, so one run
// reports every bad entry; a key of the wrong length is left out of `keys`.
void CollectEntries(const Node* node, std::set<unsigned>& keys, std::string& fault) {
    if (node == nullptr) {
        return;
    }
    if (node->keyLength != 1) {
        fault += "key of " + std::to_string(node->keyLength) + " bytes; ";
    } else {
        // Without the cast, a signed char holding 0xC0 would widen to a huge unsigned value and
        // never match `expected`.
        keys.insert(static_cast<unsigned char>(node->Key()[0]));
    }
    if (node->Replacement().empty()) {
        fault += "empty replacement; ";
    }
    for (char byte : node->Replacement()) {
        // The range starts above the space, so a replacement holding 0x20 is a fault too.
        if (static_cast<unsigned char>(byte) < 0x21 || static_cast<unsigned char>(byte) > 0x7e) {
            fault += "replacement byte outside printable ASCII; ";
        }
    }
    CollectEntries(node->left, keys, fault);
    CollectEntries(node->right, keys, fault);
}

TEST(ExampleDictionary, TransliteratesEveryRussianLetterOfCodePage1251) {
    std::ifstream file(EXAMPLES_DIR "/translit-1251.dic", std::ios::binary);
    ASSERT_TRUE(file.is_open());
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    tests::MemorySource source(bytes);
    TextInput input(source);
    Tree tree;
    LoadDictionary(input, tree, false);
    ASSERT_FALSE(input.Failed());

    // These two lie outside the unbroken run 0xC0 to 0xFF: 2 + 64 = 66 keys.
    std::set<unsigned> expected = {0xA8, 0xB8};  // capital and small yo
    for (unsigned letter = 0xC0; letter <= 0xFF; ++letter) {
        expected.insert(letter);
    }
    std::set<unsigned> keys;
    std::string fault;
    CollectEntries(tree.root, keys, fault);
    EXPECT_EQ(fault, "");
    EXPECT_EQ(keys, expected);
    // A set merges equal keys, so only the node count would show a letter held twice.
    EXPECT_EQ(tests::CountNodes(tree.root), 66u);
}

}  // namespace
}  // namespace wmill
