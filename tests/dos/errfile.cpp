// ERRFILE FILE PROGRAM [TAIL]: the DOS helper of the tests that runs PROGRAM (its full name,
// with the extension) with the command tail TAIL and its standard error handle (2) on the file
// FILE, created anew, since COMMAND.COM redirects standard input and output only. It ends with
// PROGRAM's exit code; 1 when FILE cannot be created or PROGRAM cannot be started.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dos/msdos.h"

extern "C" {
// The stack pointer across the EXEC call, which DOS 2 does not keep.
volatile std::uint32_t errfileStack = 0;
}

namespace {

constexpr int kFailure = 1;
constexpr std::uint16_t kStandardError = 2;

// The EXEC parameter block of INT 21h function 4B00h: the environment (0, the parent's), and
// far pointers to the command tail and the two FCBs.
struct [[gnu::packed]] ExecBlock {
    std::uint16_t environment;
    std::uint16_t tailOffset, tailSegment;
    std::uint16_t firstFcbOffset, firstFcbSegment;
    std::uint16_t secondFcbOffset, secondFcbSegment;
};

char programName[128];
char tail[128];  // length, up to 126 characters, CR
char emptyFcb[37];
ExecBlock block;

std::uint16_t Offset(const void* pointer) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint16_t OwnSegment() {
    std::uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

// Gives back all memory beyond the program's 64 KiB (function 4Ah), so that the child has room.
bool KeepOwnSegmentOnly() {
    std::uint16_t ax = 0x4A00;
    std::uint16_t bx = 0x1000;  // paragraphs of 16 bytes
    bool failed;
    asm volatile("movw %%cs, %%dx\n\tmovw %%dx, %%es\n\tint $0x21"
                 : "+a"(ax), "+b"(bx), "=@ccc"(failed)
                 :
                 : "dx", "memory");
    return !failed;
}

bool Execute() {
    const std::uint16_t segment = OwnSegment();
    block =
        ExecBlock{0, Offset(tail), segment, Offset(emptyFcb), segment, Offset(emptyFcb), segment};
    std::uint16_t ax = 0x4B00;
    std::uint16_t bx = Offset(&block);
    std::uint16_t dx = Offset(programName);
    bool failed;
    asm volatile(
        "pushl %%ebp\n\t"
        "movl %%esp, %%cs:errfileStack\n\t"
        "int $0x21\n\t"
        "movw %%cs, %%bp\n\t"
        "movw %%bp, %%ss\n\t"
        "movl %%cs:errfileStack, %%esp\n\t"
        "movw %%bp, %%ds\n\t"
        "movw %%bp, %%es\n\t"
        "popl %%ebp"
        : "+a"(ax), "+b"(bx), "+d"(dx), "=@ccc"(failed)
        :
        : "ecx", "esi", "edi", "memory");
    return !failed;
}

int ChildExitCode() {
    std::uint16_t ax = 0x4D00;
    asm volatile("int $0x21" : "+a"(ax) : : "memory", "cc");
    return ax & 0xFF;
}

}  // namespace

int main(int argc, char** argv) {
    const dos::CommandLine commandLine(argc, argv);
    std::string_view rest = commandLine.tail();
    const std::string_view fileName = dos::FirstArgument(rest);
    rest.remove_prefix(static_cast<std::size_t>(fileName.data() + fileName.size() - rest.data()));
    const std::string_view program = dos::FirstArgument(rest);
    if (fileName.empty() || program.empty() || program.size() >= sizeof programName) {
        return kFailure;
    }
    rest.remove_prefix(static_cast<std::size_t>(program.data() + program.size() - rest.data()));
    // The child's tail as DOS would give it: what followed the name, its leading blank kept.
    const std::size_t length = rest.size() < sizeof tail - 2 ? rest.size() : sizeof tail - 2;
    tail[0] = static_cast<char>(length);
    std::memcpy(tail + 1, rest.data(), length);
    tail[1 + length] = '\r';
    std::memcpy(programName, program.data(), program.size());
    programName[program.size()] = '\0';

    dos::MsDosFileSystem files;
    dos::Handle errors = -1;
    if (!files.Create(fileName, errors).ok()) {
        return kFailure;
    }
    std::uint16_t ax = 0x4600;  // force handle 2 onto the file
    std::uint16_t bx = static_cast<std::uint16_t>(errors);
    std::uint16_t cx = kStandardError;
    bool failed;
    asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "+c"(cx), "=@ccc"(failed) : : "memory");
    if (failed || !files.Close(errors).ok() || !KeepOwnSegmentOnly() || !Execute()) {
        return kFailure;
    }
    return ChildExitCode();
}
