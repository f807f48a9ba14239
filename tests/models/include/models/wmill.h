// Plain models of the translator's rules: its reading of a text file, its cutting of dictionary
// lines, its loading order, and the outcome of a line scan as the nearest-key rule states it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace models::wmill {

inline constexpr std::size_t kLineCapacity = 4094;

// The lines the translator's loops see, one for each read: CR bytes dropped, the text ended at
// a Ctrl-Z, a line ended by an LF, at most 4094 characters a read (the rest of a longer line
// comes with the next read), and the read that meets the end of the file delivers what it has
// (an empty line when there is nothing left). Calls `take` with each, in order, as a view that
// lasts for the call.
template <typename Take>
void ForEachRead(std::string_view file, Take&& take) {
    const std::string_view kept = file.substr(0, file.find('\x1a'));
    std::string text;
    text.reserve(kept.size());
    for (std::size_t start = 0; start < kept.size();) {
        const std::size_t carriageReturn = std::min(kept.find('\r', start), kept.size());
        text.append(kept, start, carriageReturn - start);
        start = carriageReturn + 1;
    }
    const std::string_view lines = text;
    std::size_t position = 0;
    for (bool atEnd = false; !atEnd;) {
        const std::size_t lineEnd = std::min(lines.find('\n', position), lines.size());
        const std::size_t taken = std::min(lineEnd - position, kLineCapacity);
        take(lines.substr(position, taken));
        position += taken;
        if (taken == kLineCapacity) {
            continue;  // a full read stops without taking more, even the LF
        }
        if (position == lines.size()) {
            atEnd = true;
        } else {
            ++position;  // the LF
        }
    }
}

// The lines of ForEachRead, each a string of its own.
inline std::vector<std::string> Reads(std::string_view file) {
    std::vector<std::string> reads;
    ForEachRead(file, [&](std::string_view line) { reads.emplace_back(line); });
    return reads;
}

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// One dictionary line cut into key and replacement, in the direction of the file, as views of
// the line; no value for an ignorable line.
inline std::optional<std::pair<std::string_view, std::string_view>> Cut(std::string_view line) {
    line = line.substr(0, line.find(';'));
    std::size_t begin = 0;
    while (begin < line.size() && IsBlank(line[begin])) {
        ++begin;
    }
    std::size_t end = line.size();
    while (end > begin && IsBlank(line[end - 1])) {
        --end;
    }
    line = line.substr(begin, end - begin);
    if (line.empty()) {
        return std::nullopt;
    }
    std::size_t keyEnd = 0;
    while (keyEnd < line.size() && !IsBlank(line[keyEnd])) {
        ++keyEnd;
    }
    const std::string_view key = line.substr(0, keyEnd);
    std::size_t replacementBegin = keyEnd;
    while (replacementBegin < line.size() && IsBlank(line[replacementBegin])) {
        ++replacementBegin;
    }
    std::string_view replacement = line.substr(replacementBegin);
    if (replacement.size() >= 2 && (replacement[0] == '\'' || replacement[0] == '"') &&
        replacement.back() == replacement[0]) {
        replacement = replacement.substr(1, replacement.size() - 2);
    }
    return std::make_pair(key, replacement);
}

// The entries a dictionary file gives, by key: the first line for a key wins.
inline std::map<std::string, std::string, std::less<>> Entries(std::string_view file,
                                                               bool reverse) {
    std::map<std::string, std::string, std::less<>> entries;
    ForEachRead(file, [&](std::string_view line) {
        auto entry = Cut(line);
        if (!entry) {
            return;
        }
        if (reverse) {
            std::swap(entry->first, entry->second);
        }
        if (entries.find(entry->first) == entries.end()) {
            entries.emplace(entry->first, entry->second);
        }
    });
    return entries;
}

// A key of the tree with its depth (the root at 0) and its replacement.
struct PlacedKey {
    std::string key;
    std::string replacement;
    int depth;
};

// The keys grouped by their first byte, each group in the order given, for the rule below.
// The keys must outlive it.
class NearestKeys {
  public:
    explicit NearestKeys(const std::vector<PlacedKey>& keys) {
        for (const PlacedKey& placed : keys) {
            if (!placed.key.empty()) {
                ++starts_[Byte(placed.key[0]) + 1];
            }
        }
        for (std::size_t group = 1; group < starts_.size(); ++group) {
            starts_[group] += starts_[group - 1];
        }
        grouped_.resize(starts_.back());
        std::array<std::size_t, 256> next{};
        std::copy(starts_.begin(), starts_.end() - 1, next.begin());
        for (const PlacedKey& placed : keys) {
            if (!placed.key.empty()) {
                grouped_[next[Byte(placed.key[0])]++] = &placed;
            }
        }
    }

    // The keys that begin with `first`.
    std::span<const PlacedKey* const> BeginningWith(char first) const {
        return {grouped_.data() + starts_[Byte(first)], grouped_.data() + starts_[Byte(first) + 1]};
    }

    // Room for the keys that a translation narrows, kept from line to line.
    std::vector<const PlacedKey*>& Narrowed() const { return narrowed_; }

  private:
    static std::size_t Byte(char c) { return static_cast<unsigned char>(c); }

    std::array<std::size_t, 257> starts_{};  // group b is [starts_[b], starts_[b + 1])
    std::vector<const PlacedKey*> grouped_;
    mutable std::vector<const PlacedKey*> narrowed_;
};

// The translation of one line by the rule the walk implements: from each position characters
// are read one at a time; at each length the key nearest to the root among the keys that begin
// with the characters read decides: equal, its replacement is written; longer, one more
// character is read if the line has one; none, or the line ended, the characters read are
// written unchanged. The translation is appended to `output`.
inline void TranslateLine(std::string_view line, const NearestKeys& keys, std::string& output) {
    std::vector<const PlacedKey*>& beginning = keys.Narrowed();  // begin with the characters read
    std::size_t position = 0;
    while (position < line.size()) {
        const std::size_t start = position;
        const std::span<const PlacedKey* const> first = keys.BeginningWith(line[start]);
        beginning.assign(first.begin(), first.end());
        for (;;) {
            ++position;
            const std::size_t length = position - start;
            // The keys that begin with one character fewer, less those that differ in this one.
            std::erase_if(beginning, [&](const PlacedKey* placed) {
                return placed->key.size() < length || placed->key[length - 1] != line[position - 1];
            });
            const PlacedKey* nearest = nullptr;
            for (const PlacedKey* placed : beginning) {
                if (nearest == nullptr || placed->depth < nearest->depth) {
                    nearest = placed;
                }
            }
            if (nearest != nullptr && nearest->key.size() == length) {
                output += nearest->replacement;
                break;
            }
            if (nearest == nullptr || position == line.size()) {
                output += line.substr(start, length);
                break;
            }
        }
    }
}

// The whole output file: each read's translation, a CR LF between two of them.
inline std::string TranslateFile(std::string_view file, const std::vector<PlacedKey>& keys) {
    const NearestKeys nearest(keys);
    std::string output;
    bool first = true;
    for (const std::string& line : Reads(file)) {
        if (!first) {
            output += "\r\n";
        }
        first = false;
        TranslateLine(line, nearest, output);
    }
    return output;
}

}  // namespace models::wmill
