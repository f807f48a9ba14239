// SCREEN FILE: the DOS helper of the tests that keeps the text screen in FILE: the 4000 bytes
// of the 80x25 colour text page at B800:0000 (each cell its character, then its colours),
// then the cursor's column and row, counted from 0, then the video mode.
#include <cstddef>
#include <cstdint>

#include "dos/msdos.h"

namespace {

constexpr std::size_t kScreenBytes = 80 * 25 * 2;
constexpr std::uint16_t kTextSegment = 0xB800;
constexpr int kFailure = 1;

char screen[kScreenBytes + 3];

// The byte at offset of the text page, read through FS.
std::uint8_t TextPageByte(std::uint16_t offset) {
    std::uint8_t byte;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%%bx), %0"
                 : "=q"(byte)
                 : "r"(kTextSegment), "b"(offset)
                 : "memory");
    return byte;
}

}  // namespace

int main(int argc, char** argv) {
    const dos::CommandLine commandLine(argc, argv);
    const std::string_view name = dos::FirstArgument(commandLine.tail());
    for (std::size_t i = 0; i < kScreenBytes; ++i) {
        screen[i] = static_cast<char>(TextPageByte(static_cast<std::uint16_t>(i)));
    }
    std::uint16_t ax = 0x0300;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory", "cc");
    screen[kScreenBytes] = static_cast<char>(dx & 0xFF);
    screen[kScreenBytes + 1] = static_cast<char>(dx >> 8);
    ax = 0x0F00;
    asm volatile("int $0x10" : "+a"(ax), "+b"(bx) : : "memory", "cc");
    screen[kScreenBytes + 2] = static_cast<char>(ax & 0xFF);

    dos::MsDosFileSystem files;
    dos::Handle handle = -1;
    if (name.empty() || !files.Create(name, handle).ok() ||
        !files.Write(handle, std::span<const char>(screen, sizeof screen)).ok() ||
        !files.Close(handle).ok()) {
        return kFailure;
    }
    return 0;
}
