// The DOS layer on DOS. This is the only source of the layer that calls DOS and the BIOS.
#include "dos/msdos.h"

#include <cstdint>
#include <cstring>

namespace dos {

int DosErrorOfCall(int returned, bool criticalErrorSeen, int criticalErrorCode) {
    if (returned == kFailedOnCriticalError && criticalErrorSeen) {
        return kCriticalBase + criticalErrorCode;
    }
    return returned;
}

}  // namespace dos

// What the INT 24h handler saw: set by the handler, which runs with DS unknown and so reaches
// them through CS, the program's own segment.
extern "C" {
volatile std::uint8_t dosCriticalErrorSeen = 0;
volatile std::uint8_t dosCriticalErrorCode = 0;
void DosBreakHandler();
void DosCriticalErrorHandler();
}

// The two interrupt handlers, in 16-bit code of their own. INT 23h: end the run with exit
// code 255 (DOS allows function 4Ch here). INT 24h: keep the error code (the low byte of DI)
// and answer "fail" (AL = 3, DOS 3.1 and later), so that the call returns error 83.
asm(R"(
    .pushsection .text.DosHandlers, "ax", @progbits
    .code16
    .globl DosBreakHandler
DosBreakHandler:
    movw $0x4CFF, %ax
    int $0x21
    .globl DosCriticalErrorHandler
DosCriticalErrorHandler:
    pushw %ax
    movw %di, %ax
    movb %al, %cs:dosCriticalErrorCode
    movb $1, %cs:dosCriticalErrorSeen
    popw %ax
    movb $3, %al
    iret
    .code16gcc
    .popsection
)");

namespace dos {
namespace {

// The registers an INT 21h or INT 10h call takes and gives. DS and ES stay on the program's
// segment, so a pointer's offset is all a call needs.
struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    std::uint16_t si = 0;
    std::uint16_t di = 0;
};

std::uint16_t Offset(const void* pointer) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Calls DOS; false when it set the carry flag, AX then holding the error number.
bool CallDos(Registers& r) {
    bool failed;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di),
                   "=@ccc"(failed)
                 :
                 : "memory");
    return !failed;
}

// Calls the video BIOS, which on some machines does not keep BP.
void CallVideo(Registers& r) {
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di)
                 :
                 : "memory", "cc");
}

// A DOS call that can fail, its error number mapped as DosErrorOfCall does.
Status Call(Registers& r) {
    dosCriticalErrorSeen = 0;
    if (CallDos(r)) {
        return Status::Ok();
    }
    return Status{DosErrorOfCall(r.ax, dosCriticalErrorSeen != 0, dosCriticalErrorCode)};
}

// name as DOS takes it, ending in a zero byte; false when it does not fit.
bool ToDosName(std::string_view name, char (&dosName)[MsDosFileSystem::kNameCapacity]) {
    if (name.size() >= MsDosFileSystem::kNameCapacity || name.find('\0') != name.npos) {
        return false;
    }
    std::memcpy(dosName, name.data(), name.size());
    dosName[name.size()] = '\0';
    return true;
}

// The full name of name (INT 21h function 60h, DOS 3.0 and later): drive, folders from the
// root and the name, in upper case. False when DOS cannot make one.
bool FullName(const char* dosName, char (&fullName)[MsDosFileSystem::kNameCapacity]) {
    Registers r;
    r.ax = 0x6000;
    r.si = Offset(dosName);
    r.di = Offset(fullName);
    return Call(r).ok();
}

constexpr std::uint16_t kStandardInput = 0;

// True when the name is that of a folder (INT 21h function 4300h, the attributes).
bool IsFolder(const char* dosName) {
    constexpr std::uint16_t kFolderAttribute = 0x10;
    Registers r;
    r.ax = 0x4300;
    r.dx = Offset(dosName);
    return Call(r).ok() && (r.cx & kFolderAttribute) != 0;
}

// The device information word of a handle (IOCTL, function 4400h).
constexpr std::uint16_t kIsDevice = 0x80;
constexpr std::uint16_t kDriveBits = 0x3F;
bool DeviceInformation(std::uint16_t handle, std::uint16_t& information) {
    Registers r;
    r.ax = 0x4400;
    r.bx = handle;
    if (!Call(r).ok()) {
        return false;
    }
    information = r.dx;
    return true;
}

// Drive, date, time and size of the file open on a handle, the size found without moving
// the handle's position. False when DOS does not give them.
struct FileStamp {
    std::uint16_t drive = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
bool Stamp(std::uint16_t handle, FileStamp& stamp) {
    std::uint16_t information = 0;
    if (!DeviceInformation(handle, information) || (information & kIsDevice) != 0) {
        return false;
    }
    stamp.drive = information & kDriveBits;
    Registers r;
    r.ax = 0x5700;
    r.bx = handle;
    if (!Call(r).ok()) {
        return false;
    }
    stamp.time = r.cx;
    stamp.date = r.dx;
    Registers here;  // the position, to come back to
    here.ax = 0x4201;
    here.bx = handle;
    if (!Call(here).ok()) {
        return false;
    }
    Registers end;
    end.ax = 0x4202;
    end.bx = handle;
    if (!Call(end).ok()) {
        return false;
    }
    stamp.size = (static_cast<std::uint32_t>(end.dx) << 16) | end.ax;
    Registers back;
    back.ax = 0x4200;
    back.bx = handle;
    back.cx = here.dx;
    back.dx = here.ax;
    return Call(back).ok();
}

}  // namespace

MsDosFileSystem::MsDosFileSystem() : fullNames_{} {}

Status MsDosFileSystem::OpenRead(std::string_view name, Handle& handle) {
    char dosName[kNameCapacity];
    if (!ToDosName(name, dosName)) {
        return Status{kPathNotFound};
    }
    Registers r;
    r.ax = 0x3D00;  // read access, compatibility sharing
    r.dx = Offset(dosName);
    if (Status status = Call(r); !status.ok()) {
        return status;
    }
    handle = r.ax;
    if (handle < kHandles && !FullName(dosName, fullNames_[handle])) {
        fullNames_[handle][0] = '\0';
    }
    return Status::Ok();
}

Status MsDosFileSystem::StandardInput(Handle& handle) {
    handle = kStandardInput;
    fullNames_[kStandardInput][0] = '\0';
    return Status::Ok();
}

Status MsDosFileSystem::Create(std::string_view name, Handle& handle) {
    char dosName[kNameCapacity];
    if (!ToDosName(name, dosName)) {
        return Status{kPathNotFound};
    }
    Registers r;
    r.ax = 0x3C00;
    r.cx = 0;  // no attributes: an ordinary file
    r.dx = Offset(dosName);
    if (Status status = Call(r); !status.ok()) {
        // DOS denies access (5) to a create over a folder. Some DOS emulations say that the
        // file was not found instead; the folder is asked about, so the report is DOS's.
        if ((status.error == kFileNotFound || status.error == kPathNotFound) && IsFolder(dosName)) {
            return Status{kAccessDenied};
        }
        return status;
    }
    handle = r.ax;
    if (handle < kHandles) {
        fullNames_[handle][0] = '\0';
    }
    return Status::Ok();
}

Status MsDosFileSystem::Read(Handle handle, std::span<char> buffer, std::size_t& count) {
    Registers r;
    r.ax = 0x3F00;
    r.bx = static_cast<std::uint16_t>(handle);
    // One call moves at most 65535 bytes; the buffers of a .COM program are smaller anyway.
    r.cx = static_cast<std::uint16_t>(buffer.size() < 0xFFFF ? buffer.size() : 0xFFFF);
    r.dx = Offset(buffer.data());
    if (Status status = Call(r); !status.ok()) {
        return status;
    }
    count = r.ax;
    return Status::Ok();
}

namespace {

// Writes all the bytes to a handle; a write that puts fewer bytes on the disk, as DOS does on
// a full disk, is error 101. Nothing is written for no bytes: DOS would cut the file there.
Status WriteAll(std::uint16_t handle, const char* bytes, std::size_t size) {
    while (size > 0) {
        const std::uint16_t asked = static_cast<std::uint16_t>(size < 0xFFFF ? size : 0xFFFF);
        Registers r;
        r.ax = 0x4000;
        r.bx = handle;
        r.cx = asked;
        r.dx = Offset(bytes);
        if (Status status = Call(r); !status.ok()) {
            return status;
        }
        if (r.ax != asked) {
            return Status{kDiskWriteFault};
        }
        bytes += asked;
        size -= asked;
    }
    return Status::Ok();
}

}  // namespace

Status MsDosFileSystem::Write(Handle handle, std::span<const char> bytes) {
    return WriteAll(static_cast<std::uint16_t>(handle), bytes.data(), bytes.size());
}

Status MsDosFileSystem::Close(Handle handle) {
    if (handle == kStandardInput) {
        return Status::Ok();  // standard input stays the run's
    }
    if (handle >= 0 && handle < kHandles) {
        fullNames_[handle][0] = '\0';
    }
    Registers r;
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(handle);
    return Call(r);
}

bool MsDosFileSystem::IsSameFile(Handle handle, std::string_view name) {
    char dosName[kNameCapacity];
    if (handle < 0 || handle >= kHandles || !ToDosName(name, dosName)) {
        return false;
    }
    if (fullNames_[handle][0] != '\0') {
        // A file opened by name: the same full name is the same file (DOS has no links).
        char fullName[kNameCapacity];
        return FullName(dosName, fullName) && std::strcmp(fullName, fullNames_[handle]) == 0;
    }
    // Standard input redirected from a file: DOS does not tell which file it is. A file of
    // that name on the same drive with the same size, date and time is taken to be it, so
    // that a run never empties its own input; a copy that matches in all four is refused too.
    FileStamp input;
    if (!Stamp(static_cast<std::uint16_t>(handle), input)) {
        return false;
    }
    Registers r;
    r.ax = 0x3D00;
    r.dx = Offset(dosName);
    if (!Call(r).ok()) {
        return false;
    }
    const std::uint16_t named = r.ax;
    FileStamp other;
    const bool same = Stamp(named, other) && other == input;
    Registers close;
    close.ax = 0x3E00;
    close.bx = named;
    (void)Call(close);  // a handle opened only to look: its close changes nothing
    return same;
}

namespace {

// Video BIOS modes that are text modes: 40 and 80 columns, colour and monochrome.
bool IsTextMode(std::uint8_t mode) {
    return mode <= 3 || mode == 7;
}
constexpr std::uint8_t kColourText80 = 3;

// The number of text rows the BIOS keeps in its data area (0040:0084, rows less one, EGA and
// later); 25 where that byte is not kept.
int BiosRows() {
    std::uint8_t lastRow;
    asm volatile("movw $0x40, %%ax\n\tmovw %%ax, %%fs\n\tmovb %%fs:0x84, %0"
                 : "=q"(lastRow)
                 :
                 : "ax");
    return lastRow >= 24 && lastRow < 60 ? lastRow + 1 : 25;
}

}  // namespace

BiosScreen::BiosScreen() {
    Registers mode;
    mode.ax = 0x0F00;
    CallVideo(mode);
    if (!IsTextMode(static_cast<std::uint8_t>(mode.ax))) {
        Registers set;
        set.ax = kColourText80;
        CallVideo(set);
        mode = Registers{};
        mode.ax = 0x0F00;
        CallVideo(mode);
    }
    page_ = static_cast<std::uint8_t>(mode.bx >> 8);
    columns_ = mode.ax >> 8;
    rows_ = BiosRows();
    Registers cursor;
    cursor.ax = 0x0300;
    cursor.bx = static_cast<std::uint16_t>(page_ << 8);
    CallVideo(cursor);
    column_ = (cursor.dx & 0xFF) + 1;
    row_ = (cursor.dx >> 8) + 1;
    Registers cell;
    cell.ax = 0x0800;
    cell.bx = static_cast<std::uint16_t>(page_ << 8);
    CallVideo(cell);
    attribute_ = static_cast<std::uint8_t>(cell.ax >> 8);
}

void BiosScreen::ShowCursor() const {
    Registers r;
    r.ax = 0x0200;
    r.bx = static_cast<std::uint16_t>(page_ << 8);
    r.dx = static_cast<std::uint16_t>(((row_ - 1) << 8) | (column_ - 1));
    CallVideo(r);
}

Status BiosScreen::Clear() {
    Registers r;
    r.ax = 0x0600;  // scroll the whole window up: all of it blank
    r.bx = static_cast<std::uint16_t>(attribute_ << 8);
    r.cx = 0;
    r.dx = static_cast<std::uint16_t>(((rows_ - 1) << 8) | (columns_ - 1));
    CallVideo(r);
    column_ = 1;
    row_ = 1;
    ShowCursor();
    return Status::Ok();
}

Status BiosScreen::Place(int column, int row) {
    column_ = column < 1 ? 1 : (column > columns_ ? columns_ : column);
    row_ = row < 1 ? 1 : (row > rows_ ? rows_ : row);
    ShowCursor();
    return Status::Ok();
}

void BiosScreen::NextRow() {
    column_ = 1;
    if (row_ < rows_) {
        ++row_;
        return;
    }
    Registers r;
    r.ax = 0x0601;  // up by one row, the new last row blank
    r.bx = static_cast<std::uint16_t>(attribute_ << 8);
    r.cx = 0;
    r.dx = static_cast<std::uint16_t>(((rows_ - 1) << 8) | (columns_ - 1));
    CallVideo(r);
}

Status BiosScreen::Write(std::string_view text) {
    for (const char character : text) {
        Registers cell;  // the colours where the character goes
        cell.ax = 0x0800;
        cell.bx = static_cast<std::uint16_t>(page_ << 8);
        CallVideo(cell);
        Registers r;
        r.ax = static_cast<std::uint16_t>(0x0900 | static_cast<std::uint8_t>(character));
        r.bx = static_cast<std::uint16_t>((page_ << 8) | (cell.ax >> 8));
        r.cx = 1;
        CallVideo(r);
        if (column_ < columns_) {
            ++column_;
        } else {
            NextRow();
        }
        ShowCursor();
    }
    return Status::Ok();
}

Status BiosScreen::EndLine() {
    NextRow();
    ShowCursor();
    return Status::Ok();
}

Status HandleOutput::Write(std::string_view bytes) {
    return WriteAll(handle_, bytes.data(), bytes.size());
}

void InstallBreakHandler() {
    Registers r;
    r.ax = 0x2523;
    r.dx = Offset(reinterpret_cast<const void*>(&DosBreakHandler));
    (void)CallDos(r);  // setting a vector cannot fail
    r = Registers{};
    r.ax = 0x2524;
    r.dx = Offset(reinterpret_cast<const void*>(&DosCriticalErrorHandler));
    (void)CallDos(r);
}

CommandLine::CommandLine(int, char**) : text_{}, length_(0) {
    // The PSP lies at offset 0 of the program's segment: at 80h the tail's length, from 81h
    // its characters, ended by a CR that the length does not count.
    std::uintptr_t tailAddress = 0x80;
    asm("" : "+r"(tailAddress));  // an address of DOS's making, not an object of the program
    const auto* tail = reinterpret_cast<const unsigned char*>(tailAddress);
    std::size_t length = tail[0];
    if (length > sizeof text_) {
        length = sizeof text_;
    }
    std::memcpy(text_, tail + 1, length);
    length_ = length;
}

std::string_view CommandLine::onlyArgument() const {
    const std::string_view first = FirstArgument(tail());
    const std::size_t afterFirst = static_cast<std::size_t>(first.data() + first.size() - text_);
    if (first.empty() || !FirstArgument(tail().substr(afterFirst)).empty()) {
        return std::string_view();
    }
    return first;
}

}  // namespace dos
