// The writer's files read back by meaning: the header's fields, every table where the header
// says, the exports by name and ordinal, the relocations at their places with their targets,
// and the failures that name what is wrong.
#include "ne/executable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules.h"
#include "ne/error.h"
#include "ne/format.h"
#include "ne/reader.h"

namespace ne {
namespace {

using testing::Inputs;
using testing::ModuleFiles;
using testing::SymbolLine;

// The structural rules every written file keeps, checked after every write: the reader has
// found each table where the header says (it throws otherwise); the segments lie at multiples
// of the alignment after the tables and do not overlap; each relocation patches a place inside
// its segment whose word ends a chain; the entry point and every entry lie inside the code.
void CheckStructure(const std::vector<std::uint8_t>& file, const ReadModule& module) {
    ASSERT_EQ(module.segments.size(), 2u);
    std::uint32_t end = 0;
    for (const ReadSegment& segment : module.segments) {
        if (segment.fileOffset == 0) {
            continue;
        }
        EXPECT_EQ(segment.fileOffset % (1u << module.alignmentShift), 0u);
        EXPECT_GE(segment.fileOffset, end);
        end = segment.fileOffset + segment.fileLength;
        EXPECT_LE(end, file.size());
        EXPECT_GE(segment.memorySize, segment.fileLength);
        EXPECT_EQ((segment.flags & format::kSegmentRelocations) != 0, !segment.relocations.empty());
        for (const ReadRelocation& relocation : segment.relocations) {
            std::uint32_t width = relocation.source == format::kSourceFarPointer ? 4 : 2;
            ASSERT_LE(relocation.offset + width, segment.fileLength);
            EXPECT_EQ(segment.bytes[relocation.offset] | segment.bytes[relocation.offset + 1] << 8,
                      format::kChainEnd);
        }
    }
    EXPECT_EQ(module.entryCs, format::kCodeSegment);
    EXPECT_LT(module.entryIp, module.segments[0].fileLength);
    for (const ReadEntry& entry : module.entries) {
        EXPECT_EQ(entry.segment, format::kCodeSegment);
        EXPECT_LT(entry.offset, module.segments[0].fileLength);
    }
}

ReadModule WriteAndRead(const ModuleFiles& files, std::vector<std::uint8_t>* written = nullptr) {
    std::vector<std::uint8_t> file = WriteModule(Inputs(files));
    ReadModule module = ReadNe(file);
    CheckStructure(file, module);
    if (written != nullptr) {
        *written = file;
    }
    return module;
}

TEST(Module, LibraryHeaderSaysLibrarySingleDataProtectedModeWindows310) {
    ReadModule module = WriteAndRead(testing::Library());
    EXPECT_EQ(module.flags,
              format::kLibraryModule | format::kSingleData | format::kProtectedModeOnly);
    EXPECT_EQ(module.autoDataSegment, 2);
    EXPECT_EQ(module.heapSize, 1024);
    EXPECT_EQ(module.stackSize, 0);
    EXPECT_EQ(module.entryIp, 0);
    EXPECT_EQ(module.stackSs, 0);  // a library runs on its caller's stack
    EXPECT_EQ(module.stackSp, 0);
    EXPECT_EQ(module.targetSystem, format::kTargetWindows);
    EXPECT_EQ(module.expectedWindowsVersion, 0x030A);
    EXPECT_EQ(module.alignmentShift, format::kAlignmentShiftUsed);
    EXPECT_EQ(module.resourceTableLength, 0);
    EXPECT_EQ(module.resourceSegments, 0);
    EXPECT_EQ(module.movableEntries, 0);
}

TEST(Module, ApplicationHeaderSaysMultipleDataAndStackAtTheTopOfItsData) {
    ReadModule module = WriteAndRead(testing::FileWritingApplication());
    EXPECT_EQ(module.flags,
              format::kMultipleData | format::kProtectedModeOnly | format::kUsesWindowsApi);
    EXPECT_EQ(module.heapSize, 1024);
    EXPECT_EQ(module.stackSize, 8192);
    EXPECT_EQ(module.stackSs, 2);
    EXPECT_EQ(module.stackSp, 0);
    EXPECT_EQ(module.residentNames.size(), 1u);
    EXPECT_TRUE(module.entries.empty());
}

TEST(Module, SegmentFlagsFollowTheCodeAndDataLines) {
    struct Case {
        const char* lines;
        std::uint16_t code;  // without the relocation flag
        std::uint16_t data;
    };
    const Case cases[] = {
        {"CODE PRELOAD FIXED\nDATA PRELOAD MOVEABLE SINGLE\n", format::kSegmentPreload,
         format::kSegmentData | format::kSegmentPreload | format::kSegmentMoveable},
        {"CODE LOADONCALL MOVEABLE DISCARDABLE EXECUTEONLY\nDATA FIXED READONLY SHARED\n",
         format::kSegmentMoveable | format::kSegmentDiscardable | format::kSegmentReadOnly,
         format::kSegmentData | format::kSegmentReadOnly | format::kSegmentShared},
        {"", 0, format::kSegmentData},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.lines);
        ModuleFiles files = testing::Library();
        files.definition = std::string("LIBRARY KBDXLAT\n") + row.lines +
                           "EXPORTS\n WEP @1\n SETHOOKS @2\n REMOVEHOOKS @3\n";
        ReadModule module = WriteAndRead(files);
        EXPECT_EQ(module.segments[0].flags, row.code | format::kSegmentRelocations);
        EXPECT_EQ(module.segments[1].flags, row.data | format::kSegmentRelocations);
    }
}

TEST(Module, NamesTablesHoldTheModuleTheDescriptionAndTheExports) {
    ModuleFiles files = testing::Library();
    files.definition += "    HIDDEN        @4\n";
    files.symbols += SymbolLine("HIDDEN", 'T', 0x38);
    ReadModule module = WriteAndRead(files);
    ASSERT_EQ(module.residentNames.size(), 4u);
    EXPECT_EQ(module.residentNames[0].name, "KBDXLAT");
    EXPECT_EQ(module.residentNames[0].ordinal, 0);
    const char* resident[] = {"WEP", "SETHOOKS", "REMOVEHOOKS"};
    for (std::uint16_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(module.residentNames[i].name, resident[i - 1]);
        EXPECT_EQ(module.residentNames[i].ordinal, i);
    }
    ASSERT_EQ(module.nonResidentNames.size(), 2u);
    EXPECT_EQ(module.nonResidentNames[0].name, "Clipboard changing DLL.");
    EXPECT_EQ(module.nonResidentNames[0].ordinal, 0);
    EXPECT_EQ(module.nonResidentNames[1].name, "HIDDEN");
    EXPECT_EQ(module.nonResidentNames[1].ordinal, 4);
}

TEST(Module, EntryTableGivesEveryOrdinalItsOffsetAcrossGapsAndFullBundles) {
    // Ordinals with gaps of one, of more than a bundle holds (300), and a run longer than a
    // bundle holds (260 consecutive ordinals).
    struct Case {
        const char* what;
        std::vector<std::uint16_t> ordinals;
    };
    std::vector<std::uint16_t> longRun;
    for (std::uint16_t ordinal = 10; ordinal < 270; ++ordinal) {
        longRun.push_back(ordinal);
    }
    const Case cases[] = {
        {"consecutive from 1", {1, 2, 3}},
        {"gaps", {2, 5, 6, 9}},
        {"a gap longer than a bundle", {1, 302}},
        {"a run longer than a bundle", longRun},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ModuleFiles files;
        files.definition = "LIBRARY MANY\nEXPORTS\n";
        files.code.assign(0x1000, 0xC3);
        files.data.assign(0x10, 0);
        files.symbols = SymbolLine("ne_entry", 'T', 0);
        for (std::uint16_t ordinal : row.ordinals) {
            std::string name = std::to_string(ordinal);
            name.insert(name.begin(), 'F');  // not "F" + ...: GCC 12 warns falsely of overlap
            files.definition += name + " @" + std::to_string(ordinal) + "\n";
            files.symbols += SymbolLine(name, 'T', ordinal * 3u);
        }
        ReadModule module = WriteAndRead(files);
        ASSERT_EQ(module.entries.size(), row.ordinals.size());
        for (std::size_t i = 0; i < row.ordinals.size(); ++i) {
            EXPECT_EQ(module.entries[i].ordinal, row.ordinals[i]);
            EXPECT_EQ(module.entries[i].offset, row.ordinals[i] * 3u);
            EXPECT_EQ(module.entries[i].flags, format::kEntryExported | format::kEntrySharedData);
            EXPECT_FALSE(module.entries[i].movable);
        }
    }
}

TEST(Module, EntryFlagsAndMovableEntries) {
    ModuleFiles files = testing::Library();
    files.definition += "    QUIET         @4 NODATA\n";
    files.symbols += SymbolLine("QUIET", 'T', 0x38);
    ReadModule module = WriteAndRead(files);
    ASSERT_EQ(module.entries.size(), 4u);
    EXPECT_EQ(module.entries[2].flags, format::kEntryExported | format::kEntrySharedData);
    EXPECT_EQ(module.entries[3].flags, format::kEntryExported);

    // An application's exports (window procedures) never use a single data segment; a movable
    // code segment's entries are movable ones.
    ModuleFiles application = testing::FileWritingApplication();
    application.definition += "CODE MOVEABLE\nEXPORTS\n WNDPROC @1\n";
    application.symbols += SymbolLine("WNDPROC", 'T', 0x21);
    module = WriteAndRead(application);
    ASSERT_EQ(module.entries.size(), 1u);
    EXPECT_EQ(module.entries[0].flags, format::kEntryExported);
    EXPECT_TRUE(module.entries[0].movable);
    EXPECT_EQ(module.entries[0].offset, 0x21);
    EXPECT_EQ(module.movableEntries, 1);
}

TEST(Module, ImportSlotsAndDataSelectorsBecomeRelocationsAtTheirPlaces) {
    std::vector<std::uint8_t> file;
    ReadModule module = WriteAndRead(testing::Library(), &file);
    ASSERT_EQ(module.modules, (std::vector<std::string>{"KERNEL", "USER"}));

    const ReadSegment& code = module.segments[0];
    ASSERT_EQ(code.relocations.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const ReadRelocation& relocation = code.relocations[i];
        EXPECT_EQ(relocation.source, format::kSourceSelector);
        EXPECT_EQ(relocation.target, format::kTargetInternal);
        EXPECT_EQ(relocation.offset, i == 0 ? 0x22 : 0x32);
        EXPECT_EQ(relocation.first, format::kDataSegment);
        EXPECT_EQ(relocation.second, 0);
    }

    // The slot in .bss past the end of DATA.bin makes the file's data reach the slot's end.
    const ReadSegment& data = module.segments[1];
    EXPECT_EQ(data.fileLength, 0x44u);
    EXPECT_EQ(data.memorySize, 0x50u);
    EXPECT_EQ(data.bytes[0x2F], 0x5A);
    struct Expected {
        std::uint16_t offset;
        std::string module;
        std::uint16_t ordinal;
    };
    const Expected expected[] = {{0x10, "USER", 121}, {0x14, "USER", 234}, {0x40, "KERNEL", 15}};
    ASSERT_EQ(data.relocations.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const ReadRelocation& relocation = data.relocations[i];
        EXPECT_EQ(relocation.source, format::kSourceFarPointer);
        EXPECT_EQ(relocation.target, format::kTargetImportedOrdinal);
        EXPECT_EQ(relocation.offset, expected[i].offset);
        ASSERT_GE(relocation.first, 1);
        ASSERT_LE(relocation.first, module.modules.size());
        EXPECT_EQ(module.modules[relocation.first - 1], expected[i].module);
        EXPECT_EQ(relocation.second, expected[i].ordinal);
    }
}

TEST(Module, SeveralSlotsForOneFunctionAndOneNameAtSeveralPlaces) {
    ModuleFiles files = testing::Library();
    files.symbols += SymbolLine("__imp_USER_121", 'd', 0x18, 4) +
                     SymbolLine("__imp_USER_121", 'd', 0x18, 4) +  // listed twice: one slot
                     SymbolLine("__dgroup_sethooks", 't', 0x26);
    ReadModule module = WriteAndRead(files);
    EXPECT_EQ(module.segments[0].relocations.size(), 3u);
    ASSERT_EQ(module.segments[1].relocations.size(), 4u);
    EXPECT_EQ(module.segments[1].relocations[2].offset, 0x18);
    EXPECT_EQ(module.segments[1].relocations[2].second, 121);
}

TEST(Module, DosStubSaysTheProgramNeedsWindows) {
    std::vector<std::uint8_t> file;
    ReadModule module = WriteAndRead(testing::Library(), &file);
    EXPECT_EQ(module.newHeader % 16, 0u);
    std::string program(module.dosProgram.begin(), module.dosProgram.end());
    EXPECT_EQ(module.dosEntry, 0);
    EXPECT_NE(program.find("This program needs Windows 3.1 or later.\r\n$"), std::string::npos);
    // Its last instructions end it with exit code 1: mov ax, 4C01h; int 21h.
    EXPECT_NE(program.find(std::string("\xB8\x01\x4C\xCD\x21", 5)), std::string::npos);
}

TEST(Module, FullSegmentsAreWrittenAsLengthZero) {
    ModuleFiles files = testing::Library();
    files.code.assign(0x10000, 0x90);
    files.definition = "LIBRARY BIG\nEXPORTS\n WEP @1\n SETHOOKS @2\n REMOVEHOOKS @3\n";
    files.dataSize = 0x10000;
    ReadModule module = WriteAndRead(files);
    EXPECT_EQ(module.segments[0].fileLength, 0x10000u);
    EXPECT_EQ(module.segments[0].memorySize, 0x10000u);
    EXPECT_EQ(module.segments[1].memorySize, 0x10000u);
}

// Each failure names what is wrong; nothing is written.
TEST(Module, RefusesWhatItCannotWriteAndNamesIt) {
    struct Case {
        const char* what;
        void (*change)(ModuleFiles&);
        const char* message;
    };
    const Case cases[] = {
        {"an export without its symbol", [](ModuleFiles& f) { f.definition += " MISSING @9\n"; },
         "symbols.txt: no code symbol MISSING for export MISSING (module.def:14)"},
        {"no entry point",
         [](ModuleFiles& f) {
             f.symbols = SymbolLine("WEP", 'T', 0x10) + SymbolLine("SETHOOKS", 'T', 0x20) +
                         SymbolLine("REMOVEHOOKS", 'T', 0x30);
         },
         "symbols.txt: no code symbol ne_entry for the entry point"},
        {"an export in the data",
         [](ModuleFiles& f) { f.symbols += SymbolLine("SETHOOKS", 'D', 0x20); },
         "SETHOOKS (line 12), export SETHOOKS (module.def:12), is not in the code segment"},
        {"an export defined twice",
         [](ModuleFiles& f) { f.symbols += SymbolLine("WEP", 't', 0x11); },
         "WEP, export WEP (module.def:11), is defined more than once (lines 2 and 12)"},
        {"an export past the code",
         [](ModuleFiles& f) {
             f.symbols += SymbolLine("LATE", 'T', 0x40);
             f.definition += " LATE @4\n";
         },
         "LATE (line 12), export LATE (module.def:14), lies past the end of the code (64 bytes)"},
        {"an import slot without an ordinal",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_USER_", 'D', 0x20, 4); },
         "__imp_USER_ (line 12): the ordinal '' is not a number from 1 to 65535"},
        {"an import slot with ordinal 0",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_USER_0", 'D', 0x20, 4); },
         "__imp_USER_0 (line 12): the ordinal '0' is not a number from 1 to 65535"},
        {"an import slot with a large ordinal",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_USER_65536", 'D', 0x20, 4); },
         "the ordinal '65536' is not a number from 1 to 65535"},
        {"an import slot with letters",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_USER_12x", 'D', 0x20, 4); },
         "the ordinal '12x' is not a number from 1 to 65535"},
        {"an import slot without a module",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_121", 'D', 0x20, 4); },
         "__imp_121 (line 12) is not __imp_<MODULE>_<ORDINAL>"},
        {"an import slot in the code",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_USER_1", 'T', 0x20); },
         "__imp_USER_1 (line 12) is an import slot but not in the data segment"},
        {"an import slot past the data",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_USER_1", 'B', 0x4E, 4); },
         "__imp_USER_1 (line 12): the slot's 4 bytes end past the data segment (80 bytes)"},
        {"overlapping import slots",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_USER_1", 'D', 0x12, 4); },
         "the import slots at data offsets 0x10 and 0x12 overlap"},
        {"an import slot in the instance data",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__imp_USER_1", 'D', 0x08, 4); },
         "__imp_USER_1 (line 12) lies in the first 16 bytes of the data segment"},
        {"a variable in the instance data",
         [](ModuleFiles& f) { f.symbols += SymbolLine("counter", 'd', 0x0E, 2); },
         "counter (line 12) lies in the first 16 bytes of the data segment"},
        {"a data selector word in the data",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__dgroup_x", 'd', 0x20); },
         "__dgroup_x (line 12) is a data selector word but not in the code segment"},
        {"a data selector word past the code",
         [](ModuleFiles& f) { f.symbols += SymbolLine("__dgroup_x", 't', 0x3F); },
         "__dgroup_x (line 12): the word ends past the end of the code (64 bytes)"},
        {"code larger than 64 KiB", [](ModuleFiles& f) { f.code.assign(0x10001, 0x90); },
         "code.bin: the code is 65537 bytes, more than a segment's 65536"},
        {"data larger than 64 KiB",
         [](ModuleFiles& f) {
             f.data.assign(0x10001, 0);
             f.dataSize = 0x10001;
         },
         "data.bin: the data is 65537 bytes, more than a segment's 65536"},
        {"data, heap and stack larger than 64 KiB", [](ModuleFiles& f) { f.dataSize = 0xFC01; },
         "module.def: the automatic data segment would hold 65537 bytes (data 64513, heap 1024, "
         "stack 0), more than a segment's 65536"},
        {"a data size below the data", [](ModuleFiles& f) { f.dataSize = 0x20; },
         "data.bin: the data size 32 is smaller than the data itself (48 bytes)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        ModuleFiles files = testing::Library();
        row.change(files);
        try {
            WriteModule(Inputs(files));
            ADD_FAILURE() << "written";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace ne
