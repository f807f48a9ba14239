// How the translator's fuzz targets read one input: the first byte chooses the direction and the
// size of the dictionary's reads, the next two bytes the length of the dictionary; the rest is
// the dictionary followed by the text to translate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fuzzinput {

struct TranslatorInput {
    bool reverse = false;
    std::size_t chunk = 1;  // bytes the dictionary's source gives per read
    std::string dictionary;
    std::string text;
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
    const std::size_t rest = size - 3;
    const std::size_t dictionaryLength = (data[1] | (std::size_t{data[2]} << 8)) % (rest + 1);
    input.dictionary.assign(reinterpret_cast<const char*>(data + 3), dictionaryLength);
    input.text.assign(reinterpret_cast<const char*>(data + 3 + dictionaryLength),
                      rest - dictionaryLength);
    return input;
}

}  // namespace fuzzinput
