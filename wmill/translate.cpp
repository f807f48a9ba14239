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

void TranslateFile(TextInput& input, TextOutput& output, const LineTranslator& translator) {
    bool firstLine = true;
    TextLine line;
    while (!input.AtEnd() && !output.Failed()) {
        if (firstLine) {
            firstLine = false;
        } else {
            output.WriteLineBreak();
        }
        translator.TranslateLine(input.NextLine(line), output);
    }
}

}  // namespace wmill
