// The start of a DOS .COM program. DOS loads the file at offset 0x100 of a segment of its
// own, with CS = DS = ES = SS on that segment, the PSP below the program and SP at the top of
// the segment, and jumps to the first byte. The start code clears the zeroed data, checks that
// the segment has room for the stack above the program, runs the constructors of the globals
// and calls main; main's result ends the run through INT 21h function 4Ch.
#include <cstddef>
#include <cstdint>

#include "runtime.h"

extern "C" {
extern char __bss_start[];
extern char __bss_end[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
[[noreturn]] void DosStart();
}

int main(int argc, char** argv);

// The first instructions of the file. The code runs in real mode with 32-bit registers: the
// upper half of ESP must be zero before the first address is formed through it.
asm(R"(
    .pushsection .text.start, "ax", @progbits
    .globl _start
_start:
    cld
    movzwl %sp, %esp
    xorl %ebp, %ebp
    calll DosStart
    .popsection
)");

namespace dos::runtime {

[[noreturn]] void EndWithoutMemory() {
    static const char message[] = "Not enough memory\r\n";
    std::uint16_t ax = 0x4000;
    std::uint16_t bx = 1;
    std::uint16_t cx = sizeof message - 1;
    std::uint16_t dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(message));
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx) : : "memory", "cc");
    Exit(kNoMemoryExitCode);
}

[[noreturn]] void Exit(int code) {
    const std::uint16_t ax = static_cast<std::uint16_t>(0x4C00 | (code & 0xFF));
    asm volatile("int $0x21" : : "a"(ax) : "memory");
    __builtin_unreachable();
}

}  // namespace dos::runtime

extern "C" [[noreturn]] void DosStart() {
    using namespace dos::runtime;
    for (char* byte = __bss_start; byte != __bss_end; ++byte) {
        *static_cast<volatile char*>(byte) = 0;
    }
    std::uintptr_t stackPointer;
    asm volatile("movl %%esp, %0" : "=r"(stackPointer));
    // DOS gives a .COM program the whole segment when the memory is there; with less, SP lies
    // lower and the room between the data and the stack may be too small for the stack.
    const std::uintptr_t dataEnd = reinterpret_cast<std::uintptr_t>(__bss_end);
    if (stackPointer < dataEnd + kStackReserve) {
        EndWithoutMemory();
    }
    for (void (**constructor)() = __init_array_start; constructor != __init_array_end;
         ++constructor) {
        (*constructor)();
    }
    Exit(main(0, nullptr));
}
