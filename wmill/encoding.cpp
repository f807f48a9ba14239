#include "wmill/encoding.h"

#include <cstdint>
#include <cstring>

namespace wmill {

namespace {

// The bytes at most that follow a lead byte, and the range the first of them must lie in
// (the later ones lie in 0x80 to 0xBF): the first byte's range is narrower after E0 (no
// overlong form), ED (no surrogate), F0 (no overlong form) and F4 (nothing above U+10FFFF).
struct Sequence {
    std::size_t following;  // 0: not a lead byte
    unsigned char lowest;
    unsigned char highest;
};

Sequence SequenceAfter(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return {1, 0x80, 0xBF};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char lowest = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char highest = lead == 0xED ? 0x9F : 0xBF;
        return {2, lowest, highest};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char lowest = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char highest = lead == 0xF4 ? 0x8F : 0xBF;
        return {3, lowest, highest};
    }
    return {0, 0, 0};  // a continuation byte alone, C0, C1, or F5 and up
}

// The bytes from `position` on that are ASCII, eight at a time where they can be read so.
std::size_t AsciiRun(std::string_view bytes, std::size_t position) {
    constexpr std::uint64_t kTopBits = 0x8080'8080'8080'8080u;
    std::size_t end = position;
    while (bytes.size() - end >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, bytes.data() + end, 8);
        if ((eight & kTopBits) != 0) {
            break;
        }
        end += 8;
    }
    while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) {
        ++end;
    }
    return end - position;
}

// The name without its extension (from the last dot on, when that lies after the last folder
// separator of either kind); the name itself when it has none.
std::string_view StemOf(std::string_view name) {
    const std::size_t folderEnd = name.find_last_of("/\\");
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (folderEnd != std::string_view::npos && dot < folderEnd)) {
        return name;
    }
    return name.substr(0, dot);
}

constexpr std::string_view kUtf8Suffix = ".utf8.txt";
constexpr std::string_view kCodePageSuffix = ".dic";

}  // namespace

Encoding EncodingOf(std::string_view bytes, SampleEnd end) {
    Encoding found = Encoding::Ascii;
    std::size_t position = 0;
    while (position < bytes.size()) {
        position += AsciiRun(bytes, position);
        if (position == bytes.size()) {
            break;
        }
        const Sequence sequence = SequenceAfter(static_cast<unsigned char>(bytes[position]));
        if (sequence.following == 0) {
            return Encoding::CodePage;
        }
        ++position;
        for (std::size_t index = 0; index < sequence.following; ++index, ++position) {
            if (position == bytes.size()) {
                return end == SampleEnd::Cut ? Encoding::Utf8 : Encoding::CodePage;
            }
            const auto byte = static_cast<unsigned char>(bytes[position]);
            const unsigned char lowest = index == 0 ? sequence.lowest : 0x80;
            const unsigned char highest = index == 0 ? sequence.highest : 0xBF;
            if (byte < lowest || byte > highest) {
                return Encoding::CodePage;
            }
        }
        found = Encoding::Utf8;
    }
    return found;
}

Encoding KeyEncodingOf(const SortedEntries& entries) {
    KeyEncoding keys;
    for (std::size_t index = 0; index < entries.Size(); ++index) {
        keys.Add(entries.Key(index));
    }
    return keys.Result();
}

Encoding KeyEncodingOf(const Tree& tree) {
    // A path of kPathCapacity nodes holds every tree that memory can hold (see tree.h).
    const Node* path[kPathCapacity + 1];
    std::size_t depth = 0;
    KeyEncoding keys;
    for (const Node* node = tree.root; node != nullptr || depth > 0;) {
        if (node != nullptr) {
            path[depth++] = node;
            node = node->left;
            continue;
        }
        node = path[--depth];
        keys.Add(node->Key());
        node = node->right;
    }
    return keys.Result();
}

std::string CompanionDictionaryName(std::string_view dictionaryName, Encoding text) {
    if (text == Encoding::Utf8) {
        return std::string(StemOf(dictionaryName)) + std::string(kUtf8Suffix);
    }
    if (dictionaryName.size() > kUtf8Suffix.size() && dictionaryName.ends_with(kUtf8Suffix)) {
        return std::string(dictionaryName.substr(0, dictionaryName.size() - kUtf8Suffix.size())) +
               std::string(kCodePageSuffix);
    }
    return {};
}

}  // namespace wmill
