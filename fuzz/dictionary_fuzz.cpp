// The translator on one input split into a dictionary and a text (translator_input.h), the
// dictionary loaded from an in-memory file in reads of the input's size. Properties: after
// loading, the tree is ordered by CompareKeys, every balance is the difference of its subtrees'
// heights and lies between -1 and +1, every entry is stored whole in its proper place, and the
// tree holds exactly the entries that the dictionary rules give (the first line for a key
// winning); every line of the text, as the file is read, is translated as the nearest-key rule
// says, which for an empty dictionary copies it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "models/wmill.h"
#include "translator_input.h"
#include "translator_output.h"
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

// The rule's translation of a line, in a string that keeps its room from run to run.
std::string& RuleOutput() {
    static std::string output;
    return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<fuzzinput::TranslatorInput> split = fuzzinput::SplitTranslatorInput(data, size);
    if (!split) {
        return 0;
    }
    const bool reverse = split->reverse;
    const std::size_t chunk = split->chunk;
    // The long line of this target is the dictionary's first line, repeated until a read takes
    // it in pieces; the other lines follow it once.
    std::string dictionary = std::move(split->dictionary);
    if (split->lengthCode == fuzzinput::kLongLineCode) {
        const std::size_t firstEnd = std::min(dictionary.find('\n'), dictionary.size());
        dictionary = fuzzinput::RepeatedPast(dictionary.substr(0, firstEnd), fuzzinput::kLongLine) +
                     dictionary.substr(firstEnd);
    }
    const std::string& text = split->text;

    wmill::Tree tree(fuzzinput::kFirstBlockNodes);
    {
        fuzzinput::ChunkSource source(dictionary, chunk);
        wmill::TextInput input(source, fuzzoutput::InputBlock(), wmill::TextInput::kBlockSize);
        wmill::LoadDictionary(input, tree, reverse);
        FUZZ_CHECK(input.AtEnd() && !input.Failed());
    }

    std::vector<models::wmill::PlacedKey> keys;
    keys.reserve(tree.Size());
    const int height = CheckSubtree(tree.root, 0, keys);
    for (std::size_t i = 1; i < keys.size(); ++i) {
        FUZZ_CHECK(wmill::CompareKeys(keys[i - 1].key, keys[i].key) < 0);
    }
    // An AVL tree of n nodes is less than 1.4405 log2(n + 2) - 0.3277 high.
    FUZZ_CHECK(height <= 1.4405 * std::log2(static_cast<double>(keys.size()) + 2.0));

    const auto entries = models::wmill::Entries(dictionary, reverse);
    FUZZ_CHECK(entries.size() == keys.size());
    for (const auto& placed : keys) {
        const auto found = entries.find(placed.key);
        FUZZ_CHECK(found != entries.end() && found->second == placed.replacement);
    }

    // Every read line as the walk translates it, against the rule. (How the lines of a file are
    // read and joined is checked by the scanner target, on the same reads.)
    const models::wmill::NearestKeys nearest(keys);
    const wmill::TreeTranslator walk(tree);
    fuzzoutput::ReusedOutput& output = fuzzoutput::FirstOutput();
    std::string& expected = RuleOutput();
    for (const std::string& line : models::wmill::Reads(text)) {
        walk.TranslateLine(line, output.Output());
        const std::string& translated = output.Take();
        expected.clear();
        models::wmill::TranslateLine(line, nearest, expected);
        FUZZ_CHECK(translated == expected);
        if (keys.empty()) {
            FUZZ_CHECK(translated == line);  // no entry: the line is copied as it is
        }
    }
    return 0;
}
