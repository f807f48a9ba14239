// The NE reader: each table taken from where the header says, every read bounds-checked.
#include "ne/reader.h"

#include "ne/error.h"
#include "ne/format.h"

namespace ne {
namespace {

// A read position in the file that moves forward with each read and throws an Error starting with
// `what` when a read would pass the end. Several cursors can stand on the same file at once. It
// holds the file by reference, so the vector must outlive it.
class Cursor {
  public:
    Cursor(const std::vector<std::uint8_t>& file, std::uint32_t at, const std::string& what)
        : file_(file), at_(at), what_(what) {}

    std::uint32_t at() const { return at_; }
    std::uint8_t Byte() {
        Need(1);
        return file_[at_++];
    }
    std::uint16_t Word() {
        // The low byte is read in a statement of its own, because C++ does not fix the order in
        // which the operands of `|` are evaluated. The bytes 4D 5A give 0x5A4D.
        std::uint16_t low = Byte();
        return static_cast<std::uint16_t>(low | Byte() << 8);
    }
    std::uint32_t Dword() {
        std::uint32_t low = Word();
        return low | static_cast<std::uint32_t>(Word()) << 16;
    }
    std::string Text(std::size_t length) {
        // Checked before the iterators are formed, and before at_ moves, so a failed read leaves
        // the position as it was.
        Need(length);
        std::string text(file_.begin() + at_, file_.begin() + at_ + length);
        at_ += static_cast<std::uint32_t>(length);
        return text;
    }

  private:
    void Need(std::size_t count) const {
        if (at_ + count > file_.size()) {
            throw Error(what_ + " runs past the end of the file");
        }
    }
    const std::vector<std::uint8_t>& file_;
    std::uint32_t at_;
    std::string what_;
};

// Reads entries of a length byte, the name and an ordinal word until a length byte of 0. That byte
// ends the table, so an empty table is a single zero, and a table without it fails at the latest
// at the end of the file.
std::vector<ReadName> NamesTable(const std::vector<std::uint8_t>& file, std::uint32_t at,
                                 const std::string& what) {
    Cursor cursor(file, at, what);
    std::vector<ReadName> names;
    while (std::uint8_t length = cursor.Byte()) {
        ReadName name;
        name.name = cursor.Text(length);
        name.ordinal = cursor.Word();
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace

ReadModule ReadNe(const std::vector<std::uint8_t>& file) {
    ReadModule module;
    Cursor dos(file, 0, "the DOS header");
    if (dos.Word() != 0x5A4D) {
        throw Error("no MZ signature");
    }
    // These reads run in sequence through the header words at offsets 2, 4, 6 and 8, so the unused
    // relocation count must still be read to reach the header size.
    std::uint16_t lastPage = dos.Word();
    std::uint16_t pages = dos.Word();
    dos.Word();  // relocations
    std::uint16_t headerParagraphs = dos.Word();
    Cursor dosEntry(file, 0x14, "the DOS header");
    module.dosEntry = dosEntry.Word();
    Cursor relocationTable(file, 0x18, "the DOS header");
    // A relocation table offset of 40h or more is the usual sign that the field at 3Ch holds the
    // offset of a newer header.
    if (relocationTable.Word() < format::kDosHeaderSize) {
        throw Error("the DOS header does not announce a new executable (relocations below 40h)");
    }
    Cursor newHeaderField(file, format::kNewHeaderOffsetField, "the DOS header");
    module.newHeader = newHeaderField.Dword();
    // The page count includes the last page, and lastPage gives the bytes used in it, 0 meaning a
    // full one. With 2 pages and 16 bytes in the last, the end is 1024 - 496 = 528.
    std::uint32_t imageEnd = pages * 512u - (lastPage != 0 ? 512u - lastPage : 0u);
    std::uint32_t imageStart = headerParagraphs * 16u;
    // Must come before the assign below, which would otherwise form iterators outside the file or
    // in reverse order.
    if (imageEnd < imageStart || imageEnd > file.size()) {
        throw Error("the DOS load module does not lie inside the file");
    }
    module.dosProgram.assign(file.begin() + imageStart, file.begin() + imageEnd);

    const std::uint32_t base = module.newHeader;
    Cursor header(file, base, "the NE header");
    if (header.Word() != 0x454E) {
        throw Error("no NE signature at the offset the DOS header gives");
    }
    // Each call sets up its own cursor, so the fields can be read in any order, each with its
    // bounds check. The offset is relative to the NE header.
    auto field = [&](std::uint32_t offset) {
        Cursor at(file, base + offset, "the NE header");
        return at.Word();
    };
    auto byteField = [&](std::uint32_t offset) {
        Cursor at(file, base + offset, "the NE header");
        return at.Byte();
    };
    using namespace format::field;
    module.flags = field(kFlags);
    module.autoDataSegment = field(kAutoDataSegment);
    module.heapSize = field(kHeapSize);
    module.stackSize = field(kStackSize);
    module.entryIp = field(kEntryPoint);
    module.entryCs = field(kEntryPoint + 2);
    module.stackSp = field(kStackPointer);
    module.stackSs = field(kStackPointer + 2);
    module.movableEntries = field(kMovableEntryCount);
    module.alignmentShift = field(kAlignmentShift);
    module.resourceSegments = field(kResourceSegmentCount);
    module.targetSystem = byteField(kTargetSystem);
    module.otherFlags = byteField(kOtherFlags);
    module.expectedWindowsVersion = field(kExpectedWindowsVersion);
    // A shift of 0 stands for 9, that is 512-byte sectors. module.alignmentShift keeps the value
    // as the file gives it.
    std::uint16_t shift = module.alignmentShift == 0 ? 9 : module.alignmentShift;

    // The tables must come in the order of the format, each ending before the next begins.
    std::uint16_t segmentTable = field(kSegmentTable);
    std::uint16_t resourceTable = field(kResourceTable);
    std::uint16_t residentNames = field(kResidentNames);
    std::uint16_t moduleReferences = field(kModuleReferences);
    std::uint16_t importedNames = field(kImportedNames);
    std::uint16_t entryTable = field(kEntryTable);
    std::uint16_t segmentCount = field(kSegmentCount);
    std::uint16_t moduleCount = field(kModuleReferenceCount);
    // The resource table may be empty, so its start may equal that of the resident names. The
    // resident names must take at least one byte, their closing zero, hence `>=` there. The counts
    // are multiplied out: two segments need 16 bytes after segmentTable.
    if (segmentTable < format::kNeHeaderSize ||
        segmentTable + segmentCount * format::kSegmentEntrySize > resourceTable ||
        resourceTable > residentNames || residentNames >= moduleReferences ||
        moduleReferences + 2u * moduleCount > importedNames || importedNames > entryTable) {
        throw Error("the NE header's tables are not in order");
    }
    module.resourceTableLength = static_cast<std::uint16_t>(residentNames - resourceTable);

    Cursor segments(file, base + segmentTable, "the segment table");
    for (std::uint16_t i = 0; i < segmentCount; ++i) {
        ReadSegment segment;
        std::uint16_t sector = segments.Word();
        std::uint16_t length = segments.Word();
        segment.flags = segments.Word();
        std::uint16_t memory = segments.Word();
        // With a shift of 4, sector 5 is file offset 80. The sum is made in 32 bits, since a
        // sector word shifted by 4 can exceed 16 bits.
        segment.fileOffset = static_cast<std::uint32_t>(sector) << shift;
        // Sector 0 is tested first: it means no data in the file, whatever the length word says.
        // With a sector, a length word of 0 means 65536, which a word cannot hold.
        segment.fileLength = sector == 0 ? 0 : length == 0 ? 0x10000u : length;
        segment.memorySize = memory == 0 ? 0x10000u : memory;
        if (sector != 0) {
            Cursor data(file, segment.fileOffset, "segment " + std::to_string(i + 1));
            std::string bytes = data.Text(segment.fileLength);
            segment.bytes.assign(bytes.begin(), bytes.end());
            if (segment.flags & format::kSegmentRelocations) {
                std::string what = "the relocations of segment " + std::to_string(i + 1);
                // The same cursor goes on from the end of the segment's data, which is where the
                // count word and the records stand. The data must therefore be read in full first.
                std::uint16_t count = data.Word();
                for (std::uint16_t r = 0; r < count; ++r) {
                    ReadRelocation relocation;
                    relocation.source = data.Byte();
                    relocation.target = data.Byte();
                    relocation.offset = data.Word();
                    relocation.first = data.Word();
                    relocation.second = data.Word();
                    segment.relocations.push_back(relocation);
                }
            }
        }
        // A segment without file data is added as well, so that segment n stays at index n - 1.
        module.segments.push_back(std::move(segment));
    }

    module.residentNames = NamesTable(file, base + residentNames, "the resident names table");
    Cursor references(file, base + moduleReferences, "the module reference table");
    for (std::uint16_t i = 0; i < moduleCount; ++i) {
        // The word is an offset into the imported names table, where a length byte and the name
        // stand. This table has no ordinals, so NamesTable does not fit it.
        std::uint16_t offset = references.Word();
        if (importedNames + offset >= entryTable) {
            throw Error("a module reference points past the imported names table");
        }
        Cursor name(file, base + importedNames + offset, "the imported names table");
        std::uint8_t length = name.Byte();
        module.modules.push_back(name.Text(length));
    }

    Cursor entries(file, base + entryTable, "the entry table");
    std::uint16_t ordinal = 1;
    // Each bundle is a count and an indicator, then its entries; a count of 0 ends the table with
    // no indicator after it.
    while (std::uint8_t count = entries.Byte()) {
        std::uint8_t indicator = entries.Byte();
        // The ordinal advances with each place, used or not. A bundle `2, 0` followed by one with
        // count 1 gives that one entry ordinal 3.
        for (std::uint8_t i = 0; i < count; ++i, ++ordinal) {
            if (indicator == format::kUnusedBundle) {
                continue;
            }
            ReadEntry entry;
            entry.ordinal = ordinal;
            entry.flags = entries.Byte();
            if (indicator == format::kMovableBundle) {
                entry.movable = true;
                // Both bytes must be consumed here to reach the segment byte. The `||` skips the
                // second read just when the first byte is already wrong, and then the error is
                // thrown.
                if (entries.Byte() != format::kInt3fFirst ||
                    entries.Byte() != format::kInt3fSecond) {
                    throw Error("a movable entry lacks its INT 3Fh");
                }
                entry.segment = entries.Byte();
            } else {
                // In a bundle of fixed entries the indicator is itself the segment number, shared
                // by all of them.
                entry.segment = indicator;
            }
            entry.offset = entries.Word();
            module.entries.push_back(entry);
        }
    }
    // The cursor stands after the closing zero, so the length counts it: one fixed entry alone
    // makes 2 + 3 + 1 = 6 bytes.
    if (entries.at() - (base + entryTable) != field(kEntryTableLength)) {
        throw Error("the entry table's length in the header is not the length of the table");
    }

    Cursor nonResidentField(file, base + kNonResidentNames, "the NE header");
    std::uint32_t nonResident = nonResidentField.Dword();
    // This offset counts from the start of the file, unlike those of the other tables, so base is
    // not added.
    module.nonResidentNames = NamesTable(file, nonResident, "the non-resident names table");
    // Starts at 1 for the closing zero. Each name adds its length byte, its text and its ordinal
    // word, so a single name of 5 characters makes 1 + 3 + 5 = 9.
    std::uint32_t nonResidentLength = 1;
    for (const ReadName& name : module.nonResidentNames) {
        nonResidentLength += 3 + static_cast<std::uint32_t>(name.name.size());
    }
    if (nonResidentLength != field(kNonResidentNamesLength)) {
        throw Error("the non-resident names table's length in the header is not its length");
    }
    return module;
}

}  // namespace ne
