// The translator on one input split into a dictionary and a text, both loaded and translated in
// memory. The first byte chooses the direction and the size of the reads, the next two the
// dictionary's length; the dictionary follows, the text is the rest. Properties: after loading,
// the tree is ordered by CompareKeys, every balance is the difference of its subtrees' heights
// and lies between -1 and +1, every entry is stored whole in its proper place, and the tree
// holds exactly the entries that the dictionary rules give (the first line for a key winning);
// the translated file is the one the nearest-key rule gives, which for an empty dictionary is
// the text with the line rules applied.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "memory_files.h"
#include "models/wmill.h"
#include "translator_input.h"
#include "wmill/dictionary.h"
#include "wmill/text_file.h"
#include "wmill/translate.h"
#include "wmill/tree.h"

namespace {

// Checks the invariants of the subtree and gives its height; collects its keys in order with
// their depths.
int CheckSubtree(const wmill::Node* node, int depth, std::vector<models::wmill::PlacedKey>& keys) {
    if (node == nullptr) {
        return 0;
    }
    const int leftHeight = CheckSubtree(node->left, depth + 1, keys);
    keys.push_back({std::string(node->Key()), std::string(node->Replacement()), depth});
    const int rightHeight = CheckSubtree(node->right, depth + 1, keys);
    FUZZ_CHECK(node->balance == rightHeight - leftHeight);
    FUZZ_CHECK(node->balance >= -1 && node->balance <= 1);
    FUZZ_CHECK(node->head == wmill::KeyHead(node->Key()));
    return std::max(leftHeight, rightHeight) + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<fuzzinput::TranslatorInput> split =
        fuzzinput::SplitTranslatorInput(data, size);
    if (!split) {
        return 0;
    }
    const bool reverse = split->reverse;
    const std::size_t chunk = split->chunk;
    const std::string& dictionary = split->dictionary;
    const std::string& text = split->text;

    wmill::Tree tree;
    {
        wmill::tests::MemorySource source(dictionary, chunk);
        wmill::TextInput input(source);
        wmill::LoadDictionary(input, tree, reverse);
        FUZZ_CHECK(input.AtEnd() && !input.Failed());
    }

    std::vector<models::wmill::PlacedKey> keys;
    const int height = CheckSubtree(tree.root, 0, keys);
    for (std::size_t i = 1; i < keys.size(); ++i) {
        FUZZ_CHECK(wmill::CompareKeys(keys[i - 1].key, keys[i].key) < 0);
    }
    // An AVL tree of n nodes is less than 1.4405 log2(n + 2) - 0.3277 high.
    FUZZ_CHECK(height <= 1.4405 * std::log2(static_cast<double>(keys.size()) + 2.0));

    const std::map<std::string, std::string> entries = models::wmill::Entries(dictionary, reverse);
    FUZZ_CHECK(entries.size() == keys.size());
    for (const auto& placed : keys) {
        const auto found = entries.find(placed.key);
        FUZZ_CHECK(found != entries.end() && found->second == placed.replacement);
    }

    wmill::tests::MemorySource source(text, chunk);
    wmill::TextInput input(source);
    wmill::tests::MemorySink sink;
    wmill::TextOutput output(sink);
    wmill::TranslateFile(input, output, wmill::TreeTranslator(tree));
    FUZZ_CHECK(output.Close());
    FUZZ_CHECK(sink.Bytes() == models::wmill::TranslateFile(text, keys));
    if (keys.empty()) {
        // No entry: each read copied as it is, a CR LF between two reads.
        const std::vector<std::string> reads = models::wmill::Reads(text);
        std::string copied;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            copied += (i > 0 ? "\r\n" : "") + reads[i];
        }
        FUZZ_CHECK(sink.Bytes() == copied);
    }
    return 0;
}
