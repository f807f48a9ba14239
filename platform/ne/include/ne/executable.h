// The NE writer: a Windows 3.1 module (an application .EXE or a dynamic-link library) made of
// one code segment and one automatic data segment, its exports and its imports by ordinal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ne/module_definition.h"
#include "ne/symbols.h"

namespace ne {

struct ModuleInputs {
    ModuleDefinition definition;
    std::vector<std::uint8_t> code;  // segment 1, linked at offset 0
    std::vector<std::uint8_t> data;  // segment 2, the automatic data segment, linked at offset 0
    std::uint32_t dataSize = 0;      // bytes segment 2 needs in memory; at least data.size()
    SymbolTable symbols;
    std::string definitionFile;  // the names of the inputs, for messages
    std::string codeFile;
    std::string dataFile;
    std::string symbolFile;
};

// The whole file: the DOS stub, the NE header and its tables, then each segment's data and its
// relocation records. The special symbols:
// - each export's internal name: the code offset of its entry (entry table, flag "exported",
//   and "shared data" for a library entry without NODATA);
// - `ne_entry`: the entry point (CS:IP); an application's stack is SS = 2, SP = 0 (the loader
//   puts it at the top of the automatic data segment);
// - `__imp_<MODULE>_<ORDINAL>` in the data segment: a far pointer slot that the loader fills
//   with that function of that module;
// - `__dgroup_<anything>` in the code segment: a word that the loader fills with the selector
//   of the data segment.
// Throws Error naming the symbol or the input of anything it cannot write: an export or the
// entry point missing or not in the code, a slot with a bad ordinal or out of the segment, a
// segment larger than 64 KiB, a data symbol in the system's first 16 bytes of the segment.
std::vector<std::uint8_t> WriteModule(const ModuleInputs& inputs);

}  // namespace ne
