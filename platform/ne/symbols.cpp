// The symbol file: `nm --defined-only -P` output, one symbol a line.
#include "ne/symbols.h"

#include <charconv>

#include "ne/error.h"

namespace ne {
namespace {

// The blank-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') {
            ++end;
        }
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The segment a type letter places a symbol in; false for the types the writer does not use
// (absolute, weak, debugging and the rest).
bool SegmentOf(std::string_view type, SymbolSegment& segment) {
    if (type.size() != 1) {
        return false;
    }
    switch (type[0]) {
        case 'T':
        case 't':
            segment = SymbolSegment::Code;
            return true;
        case 'D':
        case 'd':
        case 'B':
        case 'b':
        case 'R':
        case 'r':
            segment = SymbolSegment::Data;
            return true;
        default:
            return false;
    }
}

bool Hexadecimal(std::string_view word, std::uint32_t& value) {
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
    return !word.empty() && error == std::errc() && end == word.data() + word.size();
}

}  // namespace

SymbolTable ParseSymbols(std::string_view text, const std::string& fileName) {
    SymbolTable table;
    int number = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        std::vector<std::string_view> words = Words(line);
        if (words.empty()) {
            continue;
        }
        auto fail = [&](const std::string& what) {
            throw Error(fileName + ":" + std::to_string(number) + ": " + what);
        };
        if (words.size() < 3 || words.size() > 4) {
            fail("a symbol line is 'name type value [size]'");
        }
        Symbol symbol;
        if (!SegmentOf(words[1], symbol.segment)) {
            continue;
        }
        if (!Hexadecimal(words[2], symbol.offset)) {
            fail("the value of " + std::string(words[0]) + " is not a 32-bit hexadecimal number");
        }
        if (words.size() == 4 && !Hexadecimal(words[3], symbol.size)) {
            fail("the size of " + std::string(words[0]) + " is not a 32-bit hexadecimal number");
        }
        symbol.line = number;
        table[std::string(words[0])].push_back(symbol);
    }
    return table;
}

}  // namespace ne
