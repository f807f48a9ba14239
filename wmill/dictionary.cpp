#include "wmill/dictionary.h"

namespace wmill {

namespace {

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

bool IsQuote(char byte) {
    return byte == '\'' || byte == '"';
}

}  // namespace

DictionaryLine CutDictionaryLine(std::string_view line) {
    const std::size_t comment = line.find(';');
    if (comment != std::string_view::npos) {
        line = line.substr(0, comment);
    }
    while (!line.empty() && IsBlank(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && IsBlank(line.back())) {
        line.remove_suffix(1);
    }
    DictionaryLine cut;
    if (line.empty()) {
        return cut;
    }
    cut.ignorable = false;
    std::size_t keyLength = 0;
    while (keyLength < line.size() && !IsBlank(line[keyLength])) {
        ++keyLength;
    }
    cut.key = line.substr(0, keyLength);
    std::string_view replacement = line.substr(keyLength);
    while (!replacement.empty() && IsBlank(replacement.front())) {
        replacement.remove_prefix(1);
    }
    if (replacement.size() >= 2 && IsQuote(replacement.front()) &&
        replacement.back() == replacement.front()) {
        replacement = replacement.substr(1, replacement.size() - 2);
    }
    cut.replacement = replacement;
    return cut;
}

void LoadDictionary(TextInput& input, Tree& tree, bool reverse) {
    TextLine line;
    while (!input.AtEnd()) {
        ReadTextLine(input, line);
        const DictionaryLine cut = CutDictionaryLine(line.View());
        if (cut.ignorable) {
            continue;
        }
        if (reverse) {
            tree.Insert(cut.replacement, cut.key);
        } else {
            tree.Insert(cut.key, cut.replacement);
        }
    }
}

}  // namespace wmill
