// Reads an NE file back into its parts by meaning, checking that every table lies where the
// header says and inside the file. Used by the tests of the writer; it reads what the writer
// writes (one code and one data segment are not required: any number of segments is read).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ne {

struct ReadRelocation {
    std::uint8_t source = 0;   // format::kSource*
    std::uint8_t target = 0;   // format::kTarget*, with format::kTargetAdditive
    std::uint16_t offset = 0;  // in the segment
    std::uint16_t first = 0;   // module index, or segment number for an internal reference
    std::uint16_t second = 0;  // ordinal, name offset, or offset in the segment
};

struct ReadSegment {
    std::uint32_t fileOffset = 0;  // 0 when the file holds no data for it
    std::uint32_t fileLength = 0;  // in bytes, 65536 for a length word of 0
    std::uint16_t flags = 0;
    std::uint32_t memorySize = 0;  // likewise
    std::vector<std::uint8_t> bytes;
    std::vector<ReadRelocation> relocations;
};

struct ReadName {
    std::string name;
    std::uint16_t ordinal = 0;
};

struct ReadEntry {
    std::uint16_t ordinal = 0;
    std::uint8_t flags = 0;
    std::uint8_t segment = 0;
    std::uint16_t offset = 0;
    bool movable = false;
};

struct ReadModule {
    std::uint32_t newHeader = 0;           // the file offset of the NE header (e_lfanew)
    std::vector<std::uint8_t> dosProgram;  // the DOS stub's load module
    std::uint16_t dosEntry = 0;            // the stub's IP (CS is 0)
    std::uint16_t flags = 0;
    std::uint16_t autoDataSegment = 0;
    std::uint16_t heapSize = 0;
    std::uint16_t stackSize = 0;
    std::uint16_t entryIp = 0, entryCs = 0;
    std::uint16_t stackSp = 0, stackSs = 0;
    std::uint16_t alignmentShift = 0;
    std::uint16_t movableEntries = 0;
    std::uint16_t resourceSegments = 0;
    std::uint8_t targetSystem = 0;
    std::uint8_t otherFlags = 0;
    std::uint16_t expectedWindowsVersion = 0;
    std::uint16_t resourceTableLength = 0;  // the bytes between the resource and resident tables
    std::vector<ReadSegment> segments;      // segment n at index n - 1
    std::vector<ReadName> residentNames;
    std::vector<ReadName> nonResidentNames;
    std::vector<std::string> modules;  // the module reference table through the imported names
    std::vector<ReadEntry> entries;    // every entry by ordinal; unused ordinals are left out
};

// Reads file; throws Error saying what is wrong when it is not a well-formed NE file.
ReadModule ReadNe(const std::vector<std::uint8_t>& file);

}  // namespace ne
