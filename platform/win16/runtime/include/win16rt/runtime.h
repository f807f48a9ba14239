// The runtime of the 16-bit Windows modules: what the compiler's code needs beside the calls of
// calls.h. The compiler's pointers are offsets in the module's own data segment, so memory of
// the system (a global block) is reached by copying it in and out.
#pragma once

#include <cstdint>

// Bytes of the module's own stack, on which its exported procedures run when they are called
// on a stack outside its data segment (runtime.cpp). The deepest path, a hook call that
// rewrites the clipboard, takes under 300 bytes of the compiler's frames (64 bytes at most
// each, as g++ -fstack-usage counts them); 4 KiB leaves the rest to the system's own frames
// while it runs a procedure of KERNEL or USER for the module, or calls a window procedure back.
inline constexpr std::uint16_t kWin16StackBytes = 4096;

extern "C" {

// Copies count bytes from the far address source to the offset destination, and back.
void Win16CopyFromFar(void* destination, std::uint32_t source, std::uint16_t count);
void Win16CopyToFar(std::uint32_t destination, const void* source, std::uint16_t count);

// The selectors of the module's code and data segments.
std::uint16_t Win16CodeSegment();
std::uint16_t Win16DataSegment();

}  // extern "C"

namespace win16rt {

// The far address of a procedure of the module's code segment.
inline std::uint32_t FarProcedure(void (*procedure)()) {
    return (std::uint32_t{Win16CodeSegment()} << 16) |
           static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(procedure));
}

}  // namespace win16rt
