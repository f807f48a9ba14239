// The symbols of the linked 16-bit module, as `nm --defined-only -P` lists them: each a name, a
// type letter, a hexadecimal value and maybe a hexadecimal size; the value is an offset in the code
// segment (types T and t) or in the data segment (D, d, B, b, R, r).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ne {

enum class SymbolSegment { Code, Data };

struct Symbol {
    SymbolSegment segment = SymbolSegment::Code;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // 0 when the file gives none (a label)
    int line = 0;            // where the symbol file lists it, for messages
};

// Every code and data symbol by name. A name may stand more than once (local symbols of several
// sources): each place is kept, in the order of the file.
using SymbolTable = std::map<std::string, std::vector<Symbol>, std::less<>>;

// Reads a symbol file; lines of other types are skipped. fileName only names the file in
// messages. Throws Error naming the file and line of a line without a name, type and value, or
// with a value that is not hexadecimal or does not fit in 32 bits.
SymbolTable ParseSymbols(std::string_view text, const std::string& fileName);

}  // namespace ne
