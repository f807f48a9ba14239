// How the translator's fuzz targets read one input. The first byte chooses the direction (its
// lowest bit) and the size of the in-memory files' reads; the next two bytes, read as a number
// (the first the low byte), give in their low nine bits the length of the dictionary and in
// their high seven bits a length code; the rest is the dictionary followed by the text to
// translate.
//
// An input describes at most kDictionaryCapacity bytes of dictionary and kTextCapacity bytes of
// text: a run's cost grows with both, and within them every rule of the dictionary and of the
// compiled scanner shows (keys longer than a node holds, dense tables, chains). What needs more
// (lines longer than a read takes, texts that fill several translation blocks) comes from
// repeating the dictionary or the text, as each target says, when the length code asks for it:
// kLongLineCode or kSeveralBlocksCode. Other codes repeat nothing, so that random inputs stay
// short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "console32/console32.h"
#include "models/wmill.h"
#include "wmill/blocks.h"
#include "wmill/dictionary.h"
#include "wmill/tree.h"

namespace fuzzinput {

// The most dictionary bytes an input describes, the most a nine-bit length gives: room for
// keys longer than a node's own 39 characters and for a hundred short entries.
inline constexpr std::size_t kDictionaryCapacity = 511;
// The most text bytes an input describes before it is repeated.
inline constexpr std::size_t kTextCapacity = 512;

inline constexpr unsigned kLargeTablesCode = 125;
inline constexpr unsigned kLongLineCode = 126;
inline constexpr unsigned kSeveralBlocksCode = 127;

struct TranslatorInput {
    bool reverse = false;
    std::size_t chunk = 1;    // bytes an in-memory file gives per read
    unsigned lengthCode = 0;  // kLongLineCode, kSeveralBlocksCode or another
    std::string dictionary;
    std::string text;
};

// The file `bytes`, which must outlive it, handed out at most `chunk` bytes a read: the
// in-memory file of these targets, lighter than the translator tests' own, which copies the
// bytes, counts the reads and fails on demand.
class ChunkSource final : public console32::ByteSource {
  public:
    ChunkSource(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}

    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
        std::size_t count = capacity < chunk_ ? capacity : chunk_;
        if (count > bytes_.size()) {
            count = bytes_.size();
        }
        // Reads of a few bytes, a line's worth of calls, are copied without a call.
        if (count < 16) {
            for (std::size_t index = 0; index < count; ++index) {
                buffer[index] = bytes_[index];
            }
        } else {
            std::memcpy(buffer, bytes_.data(), count);
        }
        bytes_.remove_prefix(count);
        return static_cast<std::ptrdiff_t>(count);
    }
    std::optional<std::uint64_t> Length() override { return told; }
    bool Close() override { return true; }

    std::optional<std::uint64_t> told;  // the length that Length tells

  private:
    std::string_view bytes_;
    std::size_t chunk_;
};

// Splits an input as told above; nothing for an input of fewer than three bytes.
inline std::optional<TranslatorInput> SplitTranslatorInput(const std::uint8_t* data,
                                                           std::size_t size) {
    if (size < 3) {
        return std::nullopt;
    }
    TranslatorInput input;
    input.reverse = (data[0] & 1) != 0;
    input.chunk = std::size_t{1} << ((data[0] >> 1) % 20);
    const unsigned lengths = data[1] | (unsigned{data[2]} << 8);
    input.lengthCode = lengths >> 9;
    const std::size_t rest = size - 3;
    const std::size_t dictionaryLength = std::min<std::size_t>(lengths & 0x1FF, rest);
    input.dictionary.assign(reinterpret_cast<const char*>(data + 3), dictionaryLength);
    input.text.assign(reinterpret_cast<const char*>(data + 3 + dictionaryLength),
                      std::min(rest - dictionaryLength, kTextCapacity));
    return input;
}

// The bytes repeated until they are longer than `length`; nothing stays nothing.
inline std::string RepeatedPast(const std::string& bytes, std::size_t length) {
    std::string repeated = bytes;
    while (!bytes.empty() && repeated.size() <= length) {
        repeated += bytes;
    }
    return repeated;
}

// The nodes of the first block of a tree that an input fills. An input's dictionary gives at
// most some 260 entries, so the translator's own first block of 4096 nodes (192 KiB, which
// AddressSanitizer maps and unmaps anew for every run) cost more than the loading; with 128
// the largest dictionaries also reach the blocks that follow the first.
inline constexpr std::size_t kFirstBlockNodes = 128;

// A line longer than one read takes: TextLine::kLineCapacity characters.
inline constexpr std::size_t kLongLine = models::wmill::kLineCapacity;
// A text that fills more than two of the smallest blocks the translation by blocks uses.
inline constexpr std::size_t kSeveralBlocks = 2 * wmill::BlockReader::kMinimumCapacity;

// Fills the tree from the dictionary's lines as LoadDictionary does from a file; the dictionary
// target checks that LoadDictionary, reading the file in reads of any size, makes these entries.
inline void InsertEntries(const std::string& dictionary, bool reverse, wmill::Tree& tree) {
    for (const std::string& line : models::wmill::Reads(dictionary)) {
        const wmill::DictionaryLine cut = wmill::CutDictionaryLine(line);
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

}  // namespace fuzzinput
