#include "wmill/translate.h"

namespace wmill {

void TranslateLine(std::string_view line, TextOutput& output, const Tree& tree) {
    std::size_t position = 0;  // next unread character of the line
    while (position < line.size()) {
        const std::size_t start = position;  // first character of this attempt's candidate
        const Node* node = tree.root;
        for (;;) {
            ++position;
            const std::string_view candidate = line.substr(start, position - start);
            node = Descend(node, candidate);
            if (node != nullptr && node->keyLength == candidate.size()) {
                output.Write(node->Replacement());
                break;
            }
            if (node != nullptr && position < line.size()) {
                continue;  // the key is longer and begins with the candidate: read on
            }
            output.Write(candidate);
            break;
        }
    }
}

std::uint64_t TranslateFile(TextInput& input, TextOutput& output,
                            const LineTranslator& translator) {
    bool firstLine = true;
    bool afterCut = false;  // the line in hand is the rest of a line cut before it
    std::uint64_t cutLines = 0;
    TextLine line;
    while (!input.AtEnd() && !output.Failed()) {
        if (firstLine) {
            firstLine = false;
        } else {
            output.WriteLineBreak();
        }
        const std::string_view piece = input.NextLine(line);
        translator.TranslateLine(piece, output);
        // A full piece is a cut: the line's LF, if it has one, is still to come.
        const bool cut = piece.size() == TextLine::kLineCapacity;
        cutLines += cut && !afterCut ? 1 : 0;
        afterCut = cut;
    }
    return cutLines;
}

}  // namespace wmill
