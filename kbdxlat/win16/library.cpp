// KBDXLAT.DLL on Windows 3.1: the far entries of the library's exports and its start. The
// library's procedures themselves are those of kbdxlat.cpp, compiled for 16-bit code, whose
// exported names the build gives to these entries (the C++ bodies are renamed near_<name>).
#include <cstdint>

#include "win16/api.h"
#include "win16rt/calls.h"
#include "win16rt/runtime.h"

extern "C" {
std::int16_t LIBMAIN(HINSTANCE hInstance, WORD wDataSegment, WORD wHeapSize, LPSTR lpszCmdLine);

// The library's start, run once by the loader with the instance, the size of the local heap
// that the module definition asks for, and the command line: sets the heap up at the end of the
// data segment (which leaves the segment locked, as LIBMAIN expects) and runs LIBMAIN. Gives 0,
// refusing the load, when the heap cannot be set up.
std::int16_t LibraryStart(WORD hInstance, WORD heapSize, [[maybe_unused]] DWORD commandLine) {
    if (heapSize != 0 && KERNEL_LocalInit(0, 0, heapSize) == 0) {
        return 0;
    }
    return LIBMAIN(hInstance, Win16DataSegment(), heapSize, nullptr);
}
}

// The exports (far Pascal, arguments last first) and the module's entry point. The loader
// starts a library far with DI = instance, CX = heap size and ES:SI = command line, and takes
// AX back; ne_entry hands those on as the Pascal arguments of LibraryEntry.
asm(R"(
    .include "thunks.s"
    FAR_ENTRY WEP, near_WEP, s, 2
    FAR_ENTRY SETHOOKS, near_SETHOOKS, w, 2
    FAR_ENTRY REMOVEHOOKS, near_REMOVEHOOKS, n, 0
    FAR_ENTRY LibraryEntry, LibraryStart, lww, 8

    .pushsection .text.entry, "ax", @progbits
    .code16
    .globl ne_entry
ne_entry:
    pushw %di
    pushw %cx
    pushw %es
    pushw %si
    pushw %cs
    callw LibraryEntry
    lretw
    .code16gcc
    .popsection
)");
