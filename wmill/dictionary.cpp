#include "wmill/dictionary.h"

#include <cstddef>
#include <cstdint>
#include <memory>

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
    // A large tree is read at random, one cache miss after another down each path. Entries
    // are therefore read a few ahead of their insertion, and the paths of the ones waiting
    // are walked down one level each, in turn, as every entry comes: the processor then
    // fetches the nodes of several paths at once, and an entry's insertion finds most of its
    // path in the caches. The walks only touch the tree; the insertions are as they were,
    // in the order of the file.
    // Each entry comes as one level of every waiting path is read: those reads are
    // independent of one another, so they wait for memory together, and a path is walked
    // kAhead * kLevels levels (deeper than a tree of 1,000,000 entries) before its insertion.
    // Fewer levels at a time with more entries waiting measured faster (24 and 1 against 8
    // and 3: about 0.94 of the time to load and compile 1,000,000 entries).
    constexpr std::size_t kAhead = 24;  // entries read and not yet inserted, at most
    constexpr std::size_t kLevels = 1;  // levels down each waiting path as an entry comes
    // Below this many entries the nodes mostly stay in the caches and the walks cost more
    // than they save.
    constexpr std::size_t kLargeTree = std::size_t{1} << 16;
    struct Waiting {
        TextLine line;
        std::string_view key;
        std::string_view replacement;
        std::uint64_t head = 0;
        const Node* reached = nullptr;  // where its walk has come to; null: at the bottom
    };
    // Made without clearing the lines' text (4 KiB each), which every read writes before use.
    const std::unique_ptr<Waiting[]> waiting(new Waiting[kAhead]);
    std::size_t first = 0;  // the oldest waiting entry
    std::size_t count = 0;
    const auto insertFirst = [&] {
        const Waiting& entry = waiting[first];
        tree.Insert(entry.key, entry.replacement);
        first = (first + 1) % kAhead;
        --count;
    };
    while (!input.AtEnd()) {
        Waiting& entry = waiting[(first + count) % kAhead];
        ReadTextLine(input, entry.line);
        const DictionaryLine cut = CutDictionaryLine(entry.line.View());
        if (cut.ignorable) {
            continue;
        }
        entry.key = reverse ? cut.replacement : cut.key;
        entry.replacement = reverse ? cut.key : cut.replacement;
        entry.head = KeyHead(entry.key);
        entry.reached = tree.Size() >= kLargeTree ? tree.root : nullptr;
        ++count;
        for (std::size_t level = 0; level < kLevels; ++level) {
            for (std::size_t index = 0; index < count; ++index) {
                Waiting& path = waiting[(first + index) % kAhead];
                if (path.reached != nullptr) {
                    path.reached = StepToward(path.reached, path.head);
                }
            }
        }
        if (count == kAhead) {
            insertFirst();
        }
    }
    while (count > 0) {
        insertFirst();
    }
}

}  // namespace wmill
