// The runtime of the 16-bit Windows modules: what the compiler's code needs beside the calls of
// calls.h. The compiler's pointers are offsets in the module's own data segment, so memory of
// the system (a global block) is reached by copying it in and out.
#pragma once

#include <cstdint>

// Bytes of the module's own stack, on which its exported procedures run when they are called
// on a stack outside its data segment (runtime.cpp). A hook's work goes three calls deep, each
// frame well under 256 bytes, beside the system's use of the stack while it runs a procedure
// of KERNEL or USER for the module; 4 KiB leaves room for both.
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
