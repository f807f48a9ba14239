// The line translation: every line of the input rewritten through the dictionary tree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "wmill/text_file.h"
#include "wmill/tree.h"

namespace wmill {

// Rewrites one line into `output`, without any line break. The translation must be the
// one that TranslateLine defines; TranslateFile takes any implementation of it.
class LineTranslator {
  public:
    virtual ~LineTranslator() = default;
    virtual void TranslateLine(std::string_view line, TextOutput& output) const = 0;
};

// The walk's descent for `candidate` from `node`: it goes right while the node's key, cut
// to the candidate's length, sorts before the candidate, left while it sorts after, and
// stops where the two are equal. Gives that node, whose key then begins with the
// candidate, or nullptr when the descent falls off the tree. TranslateLine takes each
// step of an attempt with it. The scanner is compiled without it, from the entries in key
// order (see Scanner), to the same decisions.
inline const Node* Descend(const Node* node, std::string_view candidate) {
    while (node != nullptr) {
        const std::string_view key = node->Key();
        const std::int32_t order =
            CompareKeys(key.substr(0, std::min(key.size(), candidate.size())), candidate);
        if (order == 0) {
            break;
        }
        node = order < 0 ? node->right : node->left;
    }
    return node;
}

// Writes the translation of `line` into `output`, without any line break. From each
// position, characters are read one at a time and the walk goes on down the tree from
// the node where the last descent stopped: a node whose key equals the characters read
// writes its replacement; a node whose key is longer and begins with them reads one
// more character; when no key begins with them, or the line has ended, they are
// written unchanged. Nothing is read twice. An empty tree copies the line.
void TranslateLine(std::string_view line, TextOutput& output, const Tree& tree);

// The translation by the walk down the tree itself.
class TreeTranslator final : public LineTranslator {
  public:
    explicit TreeTranslator(const Tree& tree) : tree_(tree) {}
    void TranslateLine(std::string_view line, TextOutput& output) const override {
        wmill::TranslateLine(line, output, tree_);
    }

  private:
    const Tree& tree_;
};

// Reads `input` line by line to its end state and writes each line's translation to
// `output`, with a line break before every line but the first. Stops early when a
// write to `output` has failed. Opens, closes and reports nothing. Returns the lines of the
// text that were cut into pieces: those of TextLine::kLineCapacity characters or more, whose
// pieces each became a line of the output (a line of exactly that many is followed by an
// empty one, the rest of it), each counted once however many pieces it gave.
std::uint64_t TranslateFile(TextInput& input, TextOutput& output, const LineTranslator& translator);

}  // namespace wmill
