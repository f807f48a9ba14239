// The numbers of the NE ("new executable") format of 16-bit Windows that both the writer and
// the reader use, named as the published description of the format names them. Offsets in the
// NE header are from the start of that header unless a name says otherwise.
#pragma once

#include <cstdint>

namespace ne::format {

// The DOS header: its size in bytes when it holds no relocations, and where it keeps the file
// offset of the NE header.
inline constexpr std::uint32_t kDosHeaderSize = 0x40;
inline constexpr std::uint32_t kNewHeaderOffsetField = 0x3C;

// The NE header is 64 bytes; its fields by offset.
inline constexpr std::uint32_t kNeHeaderSize = 0x40;
namespace field {
inline constexpr std::uint32_t kSignature = 0x00;         // "NE"
inline constexpr std::uint32_t kLinkerVersion = 0x02;     // major byte, then minor byte
inline constexpr std::uint32_t kEntryTable = 0x04;        // word
inline constexpr std::uint32_t kEntryTableLength = 0x06;  // word, bytes
inline constexpr std::uint32_t kFileCrc = 0x08;           // dword
inline constexpr std::uint32_t kFlags = 0x0C;             // word: program and application flags
inline constexpr std::uint32_t kAutoDataSegment = 0x0E;   // word, segment number
inline constexpr std::uint32_t kHeapSize = 0x10;          // word
inline constexpr std::uint32_t kStackSize = 0x12;         // word
inline constexpr std::uint32_t kEntryPoint = 0x14;        // dword: IP word, then CS segment number
inline constexpr std::uint32_t kStackPointer = 0x18;      // dword: SP word, then SS segment number
inline constexpr std::uint32_t kSegmentCount = 0x1C;      // word
inline constexpr std::uint32_t kModuleReferenceCount = 0x1E;    // word
inline constexpr std::uint32_t kNonResidentNamesLength = 0x20;  // word, bytes
inline constexpr std::uint32_t kSegmentTable = 0x22;            // word
inline constexpr std::uint32_t kResourceTable = 0x24;           // word
inline constexpr std::uint32_t kResidentNames = 0x26;           // word
inline constexpr std::uint32_t kModuleReferences = 0x28;        // word
inline constexpr std::uint32_t kImportedNames = 0x2A;           // word
inline constexpr std::uint32_t kNonResidentNames = 0x2C;        // dword, from the start of the file
inline constexpr std::uint32_t kMovableEntryCount = 0x30;       // word
inline constexpr std::uint32_t kAlignmentShift = 0x32;          // word
inline constexpr std::uint32_t kResourceSegmentCount = 0x34;    // word
inline constexpr std::uint32_t kTargetSystem = 0x36;            // byte
inline constexpr std::uint32_t kOtherFlags = 0x37;              // byte
inline constexpr std::uint32_t kExpectedWindowsVersion = 0x3E;  // minor byte, then major byte
}  // namespace field

// The flags word at field::kFlags: the program flags in its low byte, the application flags in
// its high byte.
inline constexpr std::uint16_t kSingleData = 0x0001;    // one automatic data segment, shared
inline constexpr std::uint16_t kMultipleData = 0x0002;  // one automatic data segment per instance
inline constexpr std::uint16_t kProtectedModeOnly = 0x0008;
inline constexpr std::uint16_t kApplicationTypeMask = 0x0700;
inline constexpr std::uint16_t kUsesWindowsApi = 0x0300;
inline constexpr std::uint16_t kWindowsCompatible = 0x0200;
inline constexpr std::uint16_t kNotWindowsCompatible = 0x0100;
inline constexpr std::uint16_t kLibraryModule = 0x8000;

inline constexpr std::uint8_t kTargetWindows = 0x02;
inline constexpr std::uint16_t kWindows310 =
    0x030A;  // major 3 in the high byte, minor 10 in the low

// A segment table entry: four words, the flags among them.
inline constexpr std::uint32_t kSegmentEntrySize = 8;
inline constexpr std::uint16_t kSegmentData = 0x0001;      // a data segment (else code)
inline constexpr std::uint16_t kSegmentMoveable = 0x0010;  // else FIXED
inline constexpr std::uint16_t kSegmentShared = 0x0020;    // PURE or SHARED
inline constexpr std::uint16_t kSegmentPreload = 0x0040;   // else LOADONCALL
inline constexpr std::uint16_t kSegmentReadOnly =
    0x0080;  // EXECUTEONLY for code, READONLY for data
inline constexpr std::uint16_t kSegmentRelocations = 0x0100;  // relocation records follow its data
inline constexpr std::uint16_t kSegmentDiscardable = 0x1000;

// The code segment and the automatic data segment, by their numbers in the segment table.
inline constexpr std::uint16_t kCodeSegment = 1;
inline constexpr std::uint16_t kDataSegment = 2;

// Entry table bundles: a count byte and a segment indicator byte, then the entries.
inline constexpr std::uint8_t kUnusedBundle = 0x00;    // count ordinals skipped, no entries
inline constexpr std::uint8_t kMovableBundle = 0xFF;   // 6-byte entries of movable segments
inline constexpr std::uint32_t kFixedEntrySize = 3;    // flags byte, offset word
inline constexpr std::uint32_t kMovableEntrySize = 6;  // flags, INT 3Fh, segment byte, offset word
inline constexpr std::uint8_t kMaximumBundle = 255;    // the count is one byte
inline constexpr std::uint8_t kEntryExported = 0x01;
inline constexpr std::uint8_t kEntrySharedData = 0x02;  // the entry uses the single data segment
inline constexpr std::uint8_t kInt3fFirst = 0xCD;       // INT 3Fh, which a movable entry carries
inline constexpr std::uint8_t kInt3fSecond = 0x3F;

// Relocation records: 8 bytes each, after a count word that follows the segment's data.
inline constexpr std::uint32_t kRelocationSize = 8;
inline constexpr std::uint8_t kSourceLowByte = 0;
inline constexpr std::uint8_t kSourceSelector = 2;    // a 16-bit selector
inline constexpr std::uint8_t kSourceFarPointer = 3;  // a 32-bit pointer: offset, then selector
inline constexpr std::uint8_t kSourceOffset = 5;
inline constexpr std::uint8_t kTargetInternal = 0;
inline constexpr std::uint8_t kTargetImportedOrdinal = 1;
inline constexpr std::uint8_t kTargetImportedName = 2;
inline constexpr std::uint8_t kTargetTypeMask = 0x03;
inline constexpr std::uint8_t kTargetAdditive = 0x04;
// A non-additive relocation chains the places it patches through the words at those places;
// this word ends the chain.
inline constexpr std::uint16_t kChainEnd = 0xFFFF;

// Segments are placed in the file at multiples of 1 << kAlignmentShiftUsed bytes: 16 keeps the
// files small and lets a segment begin up to 1 MiB into the file (the sector word times 16).
inline constexpr std::uint16_t kAlignmentShiftUsed = 4;

// The largest segment, the reach of a 16-bit offset.
inline constexpr std::uint32_t kSegmentLimit = 0x10000;

// The first 16 bytes of an automatic data segment belong to the system: the task's instance
// data (the saved stack, the local heap and atom table, the stack bounds) are kept there.
inline constexpr std::uint32_t kInstanceDataSize = 16;

}  // namespace ne::format
