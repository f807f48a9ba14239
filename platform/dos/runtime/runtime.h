// The runtime of the DOS programs: what the C and C++ libraries would give a hosted program,
// in the few pieces the programs use.
#pragma once

#include <cstddef>

namespace dos::runtime {

// Bytes kept free below the stack's start for the stack itself: the programs' deepest call
// chain holds a line of at most 255 bytes and an output name of 129 on the stack, and a BIOS
// call adds its own few dozen bytes; DOS switches to a stack of its own.
inline constexpr std::size_t kStackReserve = 4096;

// Exit code of a run that found too little memory: DOS's own number for it.
inline constexpr int kNoMemoryExitCode = 8;

// size bytes of the program's memory, never given back, on an alignment boundary (a power of
// two). Ends the run with "Not enough memory" and exit code 8 when the room is gone.
void* TakeMemory(std::size_t size, std::size_t alignment);

// Writes "Not enough memory" to standard output and ends the run with exit code 8.
[[noreturn]] void EndWithoutMemory();

// Ends the run with the exit code (its low 8 bits) through INT 21h function 4Ch.
[[noreturn]] void Exit(int code);

}  // namespace dos::runtime
