// The NE writer: the checks of the inputs, then the file laid out in one pass in the order the
// format describes it (DOS stub, NE header, segment table, resource table, resident names,
// module references, imported names, entry table, non-resident names, segments).
#include "ne/executable.h"

#include <algorithm>
#include <array>
#include <set>

#include "ne/error.h"
#include "ne/format.h"

namespace ne {
namespace {

using format::kSegmentLimit;

// A growing little-endian image of the file.
class Image {
  public:
    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    void Byte(std::uint8_t value) { bytes_.push_back(value); }
    void Word(std::uint16_t value) {
        Byte(static_cast<std::uint8_t>(value));
        Byte(static_cast<std::uint8_t>(value >> 8));
    }
    void Dword(std::uint32_t value) {
        Word(static_cast<std::uint16_t>(value));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    void Bytes(const std::vector<std::uint8_t>& more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
    }
    // A counted string: its length byte, then its characters (names are at most 255 long).
    void Counted(const std::string& text) {
        Byte(static_cast<std::uint8_t>(text.size()));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }
    void PutWord(std::uint32_t at, std::uint16_t value) {
        bytes_[at] = static_cast<std::uint8_t>(value);
        bytes_[at + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    void PutDword(std::uint32_t at, std::uint32_t value) {
        PutWord(at, static_cast<std::uint16_t>(value));
        PutWord(at + 2, static_cast<std::uint16_t>(value >> 16));
    }
    void AlignTo(std::uint32_t unit) {
        while (bytes_.size() % unit != 0) {
            bytes_.push_back(0);
        }
    }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// A far pointer slot that the loader fills with an imported function.
struct ImportSlot {
    std::uint16_t offset;  // in the data segment
    std::uint16_t module;  // 1-based index into the module reference table
    std::uint16_t ordinal;
};

// One export ready for the tables.
struct EntryPoint {
    const Export* entry;
    std::uint16_t offset;  // in the code segment
};

// The symbols the writer needs, found and checked, with the module names the imports use.
struct Resolved {
    std::uint16_t entryPoint = 0;
    std::vector<EntryPoint> exports;           // by ordinal
    std::vector<std::string> modules;          // imported modules, in the order of their indexes
    std::vector<ImportSlot> slots;             // by offset
    std::vector<std::uint16_t> dataSelectors;  // code offsets of `__dgroup_` words, in order
};

constexpr std::string_view kImportPrefix = "__imp_";
constexpr std::string_view kDataSelectorPrefix = "__dgroup_";
constexpr std::string_view kEntryPointName = "ne_entry";

class Resolver {
  public:
    explicit Resolver(const ModuleInputs& inputs) : inputs_(inputs) {}

    Resolved Run() {
        Resolved result;
        result.entryPoint = CodeOffset(std::string(kEntryPointName), "the entry point");
        for (const Export& entry : inputs_.definition.exports) {
            std::string what = "export " + entry.name + " (" + inputs_.definitionFile + ":" +
                               std::to_string(entry.line) + ")";
            result.exports.push_back({&entry, CodeOffset(entry.internalName, what)});
        }
        std::sort(result.exports.begin(), result.exports.end(),
                  [](const EntryPoint& a, const EntryPoint& b) {
                      return a.entry->ordinal < b.entry->ordinal;
                  });
        for (const auto& [name, places] : inputs_.symbols) {
            if (name.starts_with(kImportPrefix)) {
                AddImport(name, places, result);
            } else if (name.starts_with(kDataSelectorPrefix)) {
                AddDataSelector(name, places, result);
            } else {
                CheckInstanceData(name, places);
            }
        }
        std::sort(result.slots.begin(), result.slots.end(),
                  [](const ImportSlot& a, const ImportSlot& b) { return a.offset < b.offset; });
        for (std::size_t i = 1; i < result.slots.size(); ++i) {
            if (result.slots[i].offset < result.slots[i - 1].offset + 4) {
                Fail("the import slots at data offsets " + Hex(result.slots[i - 1].offset) +
                     " and " + Hex(result.slots[i].offset) + " overlap");
            }
        }
        std::sort(result.dataSelectors.begin(), result.dataSelectors.end());
        for (std::size_t i = 1; i < result.dataSelectors.size(); ++i) {
            if (result.dataSelectors[i] < result.dataSelectors[i - 1] + 2) {
                Fail("the data selector words at code offsets " + Hex(result.dataSelectors[i - 1]) +
                     " and " + Hex(result.dataSelectors[i]) + " overlap");
            }
        }
        return result;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const {
        throw Error(inputs_.symbolFile + ": " + what);
    }

    static std::string Hex(std::uint32_t value) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string text;
        do {
            text.insert(text.begin(), kDigits[value % 16]);
            value /= 16;
        } while (value != 0);
        return "0x" + text;
    }

    std::string Where(const std::string& name, const Symbol& symbol) const {
        return name + " (line " + std::to_string(symbol.line) + ")";
    }

    // The one code offset of name, which must lie inside the code segment.
    std::uint16_t CodeOffset(const std::string& name, const std::string& what) const {
        auto found = inputs_.symbols.find(name);
        if (found == inputs_.symbols.end()) {
            Fail("no code symbol " + name + " for " + what);
        }
        const Symbol& first = found->second.front();
        for (const Symbol& other : found->second) {
            if (other.segment != SymbolSegment::Code) {
                Fail(Where(name, other) + ", " + what + ", is not in the code segment");
            }
            if (other.offset != first.offset) {
                Fail(name + ", " + what + ", is defined more than once (lines " +
                     std::to_string(first.line) + " and " + std::to_string(other.line) + ")");
            }
        }
        if (first.offset >= inputs_.code.size()) {
            Fail(Where(name, first) + ", " + what + ", lies past the end of the code (" +
                 std::to_string(inputs_.code.size()) + " bytes)");
        }
        return static_cast<std::uint16_t>(first.offset);
    }

    // `__imp_<MODULE>_<ORDINAL>`: a slot of 4 bytes in the data segment for each place.
    void AddImport(const std::string& name, const std::vector<Symbol>& places,
                   Resolved& result) const {
        std::string_view rest = std::string_view(name).substr(kImportPrefix.size());
        std::size_t split = rest.rfind('_');
        if (split == std::string_view::npos || split == 0) {
            Fail(Where(name, places.front()) + " is not __imp_<MODULE>_<ORDINAL>");
        }
        std::string module(rest.substr(0, split));
        std::string_view digits = rest.substr(split + 1);
        unsigned ordinal = 0;
        bool digitsOnly =
            !digits.empty() && digits.size() <= 5 &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        for (char c : digits) {
            ordinal = digitsOnly ? ordinal * 10 + static_cast<unsigned>(c - '0') : 0;
        }
        if (!digitsOnly || ordinal == 0 || ordinal > 0xFFFF) {
            Fail(Where(name, places.front()) + ": the ordinal '" + std::string(digits) +
                 "' is not a number from 1 to 65535");
        }
        if (module.size() > 255) {
            Fail(Where(name, places.front()) + ": the module name is longer than 255 characters");
        }
        auto known = std::find(result.modules.begin(), result.modules.end(), module);
        if (known == result.modules.end()) {
            result.modules.push_back(module);
            known = result.modules.end() - 1;
        }
        auto index = static_cast<std::uint16_t>(known - result.modules.begin() + 1);
        std::set<std::uint32_t> seen;
        for (const Symbol& place : places) {
            if (place.segment != SymbolSegment::Data) {
                Fail(Where(name, place) + " is an import slot but not in the data segment");
            }
            if (place.offset < format::kInstanceDataSize) {
                Fail(Where(name, place) +
                     " lies in the first 16 bytes of the data segment, "
                     "which the system keeps for the task's instance data");
            }
            if (place.offset + 4 > inputs_.dataSize) {
                Fail(Where(name, place) + ": the slot's 4 bytes end past the data segment (" +
                     std::to_string(inputs_.dataSize) + " bytes)");
            }
            if (seen.insert(place.offset).second) {
                result.slots.push_back({static_cast<std::uint16_t>(place.offset), index,
                                        static_cast<std::uint16_t>(ordinal)});
            }
        }
    }

    // `__dgroup_<anything>`: a word in the code segment for each place.
    void AddDataSelector(const std::string& name, const std::vector<Symbol>& places,
                         Resolved& result) const {
        for (const Symbol& place : places) {
            if (place.segment != SymbolSegment::Code) {
                Fail(Where(name, place) + " is a data selector word but not in the code segment");
            }
            if (place.offset + 2 > inputs_.code.size()) {
                Fail(Where(name, place) + ": the word ends past the end of the code (" +
                     std::to_string(inputs_.code.size()) + " bytes)");
            }
            auto offset = static_cast<std::uint16_t>(place.offset);
            if (std::find(result.dataSelectors.begin(), result.dataSelectors.end(), offset) ==
                result.dataSelectors.end()) {
                result.dataSelectors.push_back(offset);
            }
        }
    }

    // A data object in the first 16 bytes of the automatic data segment would be overwritten by
    // the system's instance data.
    void CheckInstanceData(const std::string& name, const std::vector<Symbol>& places) const {
        for (const Symbol& place : places) {
            if (place.segment == SymbolSegment::Data && place.size != 0 &&
                place.offset < format::kInstanceDataSize) {
                Fail(Where(name, place) +
                     " lies in the first 16 bytes of the data segment, "
                     "which the system keeps for the task's instance data");
            }
        }
    }

    const ModuleInputs& inputs_;
};

// The DOS program at the start of the file: it says that the program needs Windows and ends
// with exit code 1. Its load module follows the 64-byte header; CS:IP = 0:0, SS:SP = 0:100h
// within the load module and the 256 extra bytes it asks for.
std::vector<std::uint8_t> DosStub(std::uint32_t newHeaderOffset) {
    static const char kMessage[] = "This program needs Windows 3.1 or later.\r\n$";
    std::vector<std::uint8_t> program = {
        0x0E,              // push cs
        0x1F,              // pop ds
        0xBA, 0x0E, 0x00,  // mov dx, 000Eh: the message, right after these 14 bytes
        0xB4, 0x09,        // mov ah, 9: write the text up to '$'
        0xCD, 0x21,        // int 21h
        0xB8, 0x01, 0x4C,  // mov ax, 4C01h: end with exit code 1
        0xCD, 0x21,        // int 21h
    };
    program.insert(program.end(), kMessage, kMessage + sizeof kMessage - 1);

    Image header;
    std::uint32_t imageSize = format::kDosHeaderSize + static_cast<std::uint32_t>(program.size());
    header.Word(0x5A4D);                                               // "MZ"
    header.Word(static_cast<std::uint16_t>(imageSize % 512));          // bytes in the last page
    header.Word(static_cast<std::uint16_t>((imageSize + 511) / 512));  // pages of 512 bytes
    header.Word(0);                                                    // relocations
    header.Word(format::kDosHeaderSize / 16);                          // header size in paragraphs
    header.Word(0x0010);                                               // extra paragraphs needed
    header.Word(0xFFFF);                                               // extra paragraphs wanted
    header.Word(0);                                                    // SS
    header.Word(0x0100);                                               // SP
    header.Word(0);                                                    // checksum
    header.Word(0);                                                    // IP
    header.Word(0);                                                    // CS
    header.Word(format::kDosHeaderSize);  // relocation table: 40h, a new executable
    header.Word(0);                       // overlay number
    header.AlignTo(format::kNewHeaderOffsetField);
    header.Dword(newHeaderOffset);
    header.Bytes(program);
    return header.Take();
}

// The size of the DOS stub, which places the NE header.
std::uint32_t DosStubSize() {
    return static_cast<std::uint32_t>(DosStub(0).size());
}

void CheckSizes(const ModuleInputs& inputs) {
    const ModuleDefinition& definition = inputs.definition;
    if (inputs.code.size() > kSegmentLimit) {
        throw Error(inputs.codeFile + ": the code is " + std::to_string(inputs.code.size()) +
                    " bytes, more than a segment's 65536");
    }
    if (inputs.data.size() > kSegmentLimit) {
        throw Error(inputs.dataFile + ": the data is " + std::to_string(inputs.data.size()) +
                    " bytes, more than a segment's 65536");
    }
    if (inputs.dataSize < inputs.data.size()) {
        throw Error(inputs.dataFile + ": the data size " + std::to_string(inputs.dataSize) +
                    " is smaller than the data itself (" + std::to_string(inputs.data.size()) +
                    " bytes)");
    }
    std::uint32_t whole = inputs.dataSize + definition.heapSize + definition.stackSize;
    if (whole > kSegmentLimit) {
        throw Error(inputs.definitionFile + ": the automatic data segment would hold " +
                    std::to_string(whole) + " bytes (data " + std::to_string(inputs.dataSize) +
                    ", heap " + std::to_string(definition.heapSize) + ", stack " +
                    std::to_string(definition.stackSize) + "), more than a segment's 65536");
    }
}

std::uint16_t ModuleFlags(const ModuleDefinition& definition) {
    std::uint16_t flags = definition.singleData ? format::kSingleData : format::kMultipleData;
    flags |= format::kProtectedModeOnly;
    if (definition.library) {
        return flags | format::kLibraryModule;
    }
    switch (definition.applicationType) {
        case ApplicationType::UsesWindowsApi:
            return flags | format::kUsesWindowsApi;
        case ApplicationType::WindowsCompatible:
            return flags | format::kWindowsCompatible;
        case ApplicationType::NotWindowsCompatible:
            return flags | format::kNotWindowsCompatible;
    }
    return flags;
}

std::uint16_t SegmentFlags(const SegmentAttributes& attributes, bool isData, bool relocations) {
    std::uint16_t flags = isData ? format::kSegmentData : 0;
    flags |= attributes.moveable ? format::kSegmentMoveable : 0;
    flags |= attributes.shared ? format::kSegmentShared : 0;
    flags |= attributes.preload ? format::kSegmentPreload : 0;
    flags |= attributes.readOnly ? format::kSegmentReadOnly : 0;
    flags |= relocations ? format::kSegmentRelocations : 0;
    flags |= attributes.discardable ? format::kSegmentDiscardable : 0;
    return flags;
}

// A names table: the module's name or description at ordinal 0, then the names of the exports
// that belong in it, then the zero byte that ends it.
void NamesTable(Image& image, const std::string& first, const std::vector<EntryPoint>& exports,
                bool resident) {
    image.Counted(first);
    image.Word(0);
    for (const EntryPoint& point : exports) {
        if (point.entry->resident == resident) {
            image.Counted(point.entry->name);
            image.Word(point.entry->ordinal);
        }
    }
    image.Byte(0);
}

// The entry table: the exports by ordinal in bundles of consecutive ordinals (at most 255 each),
// ordinals no export takes skipped by unused bundles, a zero count at the end. Gives the number
// of movable entries.
std::uint16_t EntryTable(Image& image, const std::vector<EntryPoint>& exports,
                         const ModuleDefinition& definition) {
    bool movable = definition.code.moveable;
    std::uint16_t movableCount = 0;
    unsigned next = 1;  // the ordinal the next entry would have
    for (std::size_t first = 0; first < exports.size();) {
        unsigned gap = exports[first].entry->ordinal - next;
        while (gap > 0) {
            unsigned skipped = std::min<unsigned>(gap, format::kMaximumBundle);
            image.Byte(static_cast<std::uint8_t>(skipped));
            image.Byte(format::kUnusedBundle);
            gap -= skipped;
        }
        std::size_t end = first + 1;
        while (end < exports.size() && end - first < format::kMaximumBundle &&
               exports[end].entry->ordinal == exports[end - 1].entry->ordinal + 1) {
            ++end;
        }
        image.Byte(static_cast<std::uint8_t>(end - first));
        image.Byte(movable ? format::kMovableBundle
                           : static_cast<std::uint8_t>(format::kCodeSegment));
        for (std::size_t i = first; i < end; ++i) {
            std::uint8_t flags = format::kEntryExported;
            if (definition.library && definition.singleData && !exports[i].entry->noData) {
                flags |= format::kEntrySharedData;
            }
            image.Byte(flags);
            if (movable) {
                image.Byte(format::kInt3fFirst);
                image.Byte(format::kInt3fSecond);
                image.Byte(static_cast<std::uint8_t>(format::kCodeSegment));
                ++movableCount;
            }
            image.Word(exports[i].offset);
        }
        next = exports[end - 1].entry->ordinal + 1u;
        first = end;
    }
    image.Byte(0);
    return movableCount;
}

// A segment's bytes in the file, then its relocation records when it has any. Gives the sector
// where it starts (0 for a segment with nothing in the file).
std::uint16_t SegmentData(Image& image, const std::vector<std::uint8_t>& bytes,
                          const std::vector<std::array<std::uint8_t, 8>>& relocations) {
    if (bytes.empty()) {
        return 0;
    }
    image.AlignTo(1u << format::kAlignmentShiftUsed);
    std::uint32_t sector = image.size() >> format::kAlignmentShiftUsed;
    if (sector > 0xFFFF) {
        throw Error("the segments reach past the first MiB of the file");
    }
    image.Bytes(bytes);
    if (!relocations.empty()) {
        image.Word(static_cast<std::uint16_t>(relocations.size()));
        for (const auto& record : relocations) {
            image.Bytes(std::vector<std::uint8_t>(record.begin(), record.end()));
        }
    }
    return static_cast<std::uint16_t>(sector);
}

std::array<std::uint8_t, 8> Record(std::uint8_t source, std::uint8_t target, std::uint16_t offset,
                                   std::uint16_t first, std::uint16_t second) {
    return {source,
            target,
            static_cast<std::uint8_t>(offset),
            static_cast<std::uint8_t>(offset >> 8),
            static_cast<std::uint8_t>(first),
            static_cast<std::uint8_t>(first >> 8),
            static_cast<std::uint8_t>(second),
            static_cast<std::uint8_t>(second >> 8)};
}

void PutWord(std::vector<std::uint8_t>& bytes, std::uint32_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A segment table entry.
void SegmentEntry(Image& image, std::uint16_t sector, std::size_t fileLength, std::uint16_t flags,
                  std::uint32_t memorySize) {
    image.Word(sector);
    image.Word(static_cast<std::uint16_t>(fileLength));  // 65536 is written as 0
    image.Word(flags);
    image.Word(static_cast<std::uint16_t>(memorySize));  // likewise
}

}  // namespace

std::vector<std::uint8_t> WriteModule(const ModuleInputs& inputs) {
    const ModuleDefinition& definition = inputs.definition;
    CheckSizes(inputs);
    Resolved resolved = Resolver(inputs).Run();

    // The segments' file images, each patched place holding the end of its one-place chain.
    std::vector<std::uint8_t> code = inputs.code;
    std::vector<std::array<std::uint8_t, 8>> codeRelocations;
    for (std::uint16_t offset : resolved.dataSelectors) {
        PutWord(code, offset, format::kChainEnd);
        codeRelocations.push_back(Record(format::kSourceSelector, format::kTargetInternal, offset,
                                         format::kDataSegment, 0));
    }
    std::vector<std::uint8_t> data = inputs.data;
    std::vector<std::array<std::uint8_t, 8>> dataRelocations;
    for (const ImportSlot& slot : resolved.slots) {
        if (data.size() < slot.offset + 4u) {
            data.resize(slot.offset + 4u, 0);  // a slot in the zeroed part the file leaves out
        }
        PutWord(data, slot.offset, format::kChainEnd);
        PutWord(data, slot.offset + 2u, 0);
        dataRelocations.push_back(Record(format::kSourceFarPointer, format::kTargetImportedOrdinal,
                                         slot.offset, slot.module, slot.ordinal));
    }
    // The memory the data segment needs: never less than the system's instance data, since a
    // size of 0 would stand for 64 KiB.
    std::uint32_t dataMemory = std::max<std::uint32_t>(
        {inputs.dataSize, static_cast<std::uint32_t>(data.size()), format::kInstanceDataSize});

    Image image;
    std::uint32_t newHeader = DosStubSize();
    newHeader = (newHeader + 15) / 16 * 16;
    image.Bytes(DosStub(newHeader));
    image.AlignTo(16);

    // The header, with the places of the tables filled in as they are written.
    image.Word(0x454E);  // "NE"
    image.Byte(5);       // linker version 5.1: the version field at 3Eh is meant
    image.Byte(1);
    for (std::uint32_t i = 4; i < format::kNeHeaderSize; ++i) {
        image.Byte(0);
    }
    auto headerWord = [&](std::uint32_t field, std::uint32_t value) {
        image.PutWord(newHeader + field, static_cast<std::uint16_t>(value));
    };
    auto tableHere = [&](std::uint32_t field) {
        std::uint32_t offset = image.size() - newHeader;
        if (offset > 0xFFFF) {
            throw Error("the module's tables are larger than 64 KiB");
        }
        headerWord(field, offset);
    };
    headerWord(format::field::kFlags, ModuleFlags(definition));
    headerWord(format::field::kAutoDataSegment, format::kDataSegment);
    headerWord(format::field::kHeapSize, definition.heapSize);
    headerWord(format::field::kStackSize, definition.library ? 0 : definition.stackSize);
    headerWord(format::field::kEntryPoint, resolved.entryPoint);
    headerWord(format::field::kEntryPoint + 2, format::kCodeSegment);
    if (!definition.library) {
        headerWord(format::field::kStackPointer, 0);
        headerWord(format::field::kStackPointer + 2, format::kDataSegment);
    }
    headerWord(format::field::kSegmentCount, 2);
    headerWord(format::field::kModuleReferenceCount, resolved.modules.size());
    headerWord(format::field::kAlignmentShift, format::kAlignmentShiftUsed);
    image.PutWord(newHeader + format::field::kTargetSystem,
                  format::kTargetWindows);  // and 0 for the other flags byte after it
    headerWord(format::field::kExpectedWindowsVersion, format::kWindows310);

    tableHere(format::field::kSegmentTable);
    std::uint32_t segmentTable = image.size();
    for (std::uint32_t i = 0; i < 2 * format::kSegmentEntrySize; ++i) {
        image.Byte(0);  // filled in once the segments are placed
    }
    tableHere(format::field::kResourceTable);  // empty: it ends where the next table starts
    tableHere(format::field::kResidentNames);
    NamesTable(image, definition.name, resolved.exports, true);
    tableHere(format::field::kModuleReferences);
    std::uint32_t moduleReferences = image.size();
    for (std::size_t i = 0; i < resolved.modules.size(); ++i) {
        image.Word(0);
    }
    tableHere(format::field::kImportedNames);
    std::uint32_t importedNames = image.size();
    image.Byte(0);  // offset 0 names no module
    for (std::size_t i = 0; i < resolved.modules.size(); ++i) {
        image.PutWord(moduleReferences + 2 * static_cast<std::uint32_t>(i),
                      static_cast<std::uint16_t>(image.size() - importedNames));
        image.Counted(resolved.modules[i]);
    }
    tableHere(format::field::kEntryTable);
    std::uint32_t entryTable = image.size();
    headerWord(format::field::kMovableEntryCount, EntryTable(image, resolved.exports, definition));
    headerWord(format::field::kEntryTableLength, image.size() - entryTable);
    std::uint32_t nonResident = image.size();
    image.PutDword(newHeader + format::field::kNonResidentNames, nonResident);
    // The first non-resident name is the description; an empty one would end the table at once,
    // so a module without one is described by its name.
    NamesTable(image, definition.description.empty() ? definition.name : definition.description,
               resolved.exports, false);
    headerWord(format::field::kNonResidentNamesLength, image.size() - nonResident);

    std::uint16_t codeSector = SegmentData(image, code, codeRelocations);
    std::uint16_t dataSector = SegmentData(image, data, dataRelocations);
    Image table;
    SegmentEntry(table, codeSector, code.size(),
                 SegmentFlags(definition.code, false, !codeRelocations.empty()), code.size());
    SegmentEntry(table, dataSector, data.size(),
                 SegmentFlags(definition.data, true, !dataRelocations.empty()), dataMemory);
    std::vector<std::uint8_t> entries = table.Take();
    std::vector<std::uint8_t> file = image.Take();
    std::copy(entries.begin(), entries.end(), file.begin() + segmentTable);
    return file;
}

}  // namespace ne
