// The scanner's words' table (Scanner::words_), laid out from the entries in key order: which
// keys are words that an attempt reads whole, what each comes to, and their slots.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "wmill/scanner.h"

namespace wmill {

namespace {

// The keys that begin with a key, the key itself included, lie together in key order right
// after it. A walk stops, for a candidate, at the key nearest the root among those that begin
// with it; so a candidate that is a key K is matched exactly when K lies nearer the root than
// every longer key that begins with K: when K "decides itself". A key read from its start
// to its end then comes to the first of its beginnings (itself included) that is a key
// deciding itself; or, with none, to the end of the candidate K, which only begins longer
// keys.
struct PrefixKey {
    std::size_t index;     // in the sorted entries
    std::uint8_t nearest;  // the least depth of the longer keys that begin with it so far
    bool blocked;          // some beginning of it, itself not counted, decides itself
};

bool Begins(std::string_view text, std::string_view prefix) {
    return text.size() > prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// For every entry, whether its key decides itself (see PrefixKey).
std::vector<bool> KeysDecidingThemselves(const SortedEntries& entries) {
    std::vector<bool> decides(entries.Size(), false);
    std::vector<PrefixKey> open;  // the keys that begin the current one, shortest first
    const auto close = [&] {
        const PrefixKey& key = open.back();
        decides[key.index] = entries.Depth(key.index) < key.nearest;
        open.pop_back();
    };
    for (std::size_t index = 0; index < entries.Size(); ++index) {
        const std::string_view key = entries.Key(index);
        while (!open.empty() && !Begins(key, entries.Key(open.back().index))) {
            close();
        }
        for (PrefixKey& shorter : open) {
            if (entries.Depth(index) < shorter.nearest) {
                shorter.nearest = entries.Depth(index);
            }
        }
        open.push_back({index, std::numeric_limits<std::uint8_t>::max(), false});
    }
    while (!open.empty()) {
        close();
    }
    return decides;
}

// The entries whose keys are words with a slot, in key order: a key that a shorter key
// deciding itself begins is never read whole, and a word longer than `longestWord` or with a
// longer output than `longestOutput` goes without.
std::vector<std::size_t> ChooseWords(const SortedEntries& entries, const std::vector<bool>& decides,
                                     std::size_t longestWord, std::size_t longestOutput) {
    std::vector<std::size_t> words;
    std::vector<PrefixKey> open;
    for (std::size_t index = 0; index < entries.Size(); ++index) {
        const std::string_view key = entries.Key(index);
        while (!open.empty() && !Begins(key, entries.Key(open.back().index))) {
            open.pop_back();
        }
        const bool blocked = !open.empty() && (open.back().blocked || decides[open.back().index]);
        open.push_back({index, 0, blocked});
        const std::size_t output = decides[index] ? entries.Replacement(index).size() : key.size();
        if (!blocked && !key.empty() && key.size() <= longestWord && output <= longestOutput) {
            words.push_back(index);
        }
    }
    return words;
}

}  // namespace

Scanner::WordSlot Scanner::MakeWordSlot(std::string_view key, std::string_view output) {
    WordSlot word{};
    std::memcpy(&word.head, key.data(), std::min<std::size_t>(key.size(), 8));
    if (key.size() > 8) {
        std::memcpy(&word.tail, key.data() + 8, key.size() - 8);
    }
    if (!output.empty()) {
        std::memcpy(word.output, output.data(), output.size());
    }
    word.tail = WordTail(word.tail, key.size());
    word.length = static_cast<std::uint8_t>(key.size());
    word.outputLength = static_cast<std::uint8_t>(output.size());
    return word;
}

void Scanner::LayOutWords(const SortedEntries& entries) {
    if constexpr (std::endian::native != std::endian::little) {
        return;  // the look-up reads a word's bytes as little-endian numbers
    }
    const std::vector<bool> decides = KeysDecidingThemselves(entries);
    const std::vector<std::size_t> words =
        ChooseWords(entries, decides, kWordLength, WordSlot::kOutputLength);
    if (words.empty()) {
        return;
    }
    // Four home slots a word where they fit, so that few words find their home slot and the
    // next taken (a look-up that goes on past the two costs a branch that the processor
    // mostly guesses wrong); else two.
    std::size_t slots = std::bit_ceil(4 * words.size());
    if (slots * sizeof(WordSlot) > kWordTableBytes) {
        slots /= 2;
    }
    if (slots * sizeof(WordSlot) > kWordTableBytes) {
        return;
    }
    // The slots past the last home slot take the words that find the slots after their home
    // taken up to there: a look-up goes on by one without ever turning back to the first.
    std::vector<WordSlot, console32::LargePageAllocator<WordSlot>> table(slots + kOverflowSlots);
    const unsigned shift = 64 - static_cast<unsigned>(std::countr_zero(slots));
    for (const std::size_t index : words) {
        const std::string_view key = entries.Key(index);
        const WordSlot word = MakeWordSlot(key, decides[index] ? entries.Replacement(index) : key);
        std::size_t slot = WordHash(word.head, word.tail) >> shift;
        while (slot + 1 < table.size() && table[slot].length != 0) {
            ++slot;
        }
        if (slot + 1 < table.size()) {
            table[slot] = word;  // else the word goes without, as a longer one does
        }
    }
    words_ = std::move(table);
    wordShift_ = shift;
    for (unsigned byte = 0; byte < 256; ++byte) {
        if (byteClass_[byte] != 0) {
            keyNibbles_[16 * (byte >> 7) + byte % 16] |=
                static_cast<std::uint8_t>(1u << (byte >> 4) % 8);
        }
    }
}

}  // namespace wmill
