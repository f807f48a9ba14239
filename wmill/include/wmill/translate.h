// The line translation: every line of the input rewritten through the dictionary tree.
#pragma once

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
// write to `output` has failed. Opens, closes and reports nothing.
void TranslateFile(TextInput& input, TextOutput& output, const LineTranslator& translator);

}  // namespace wmill
