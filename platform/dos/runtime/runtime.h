// The runtime of the DOS programs: what the C and C++ libraries would give a hosted program,
// in the few pieces the programs use.
#pragma once

#include <cstddef>

namespace dos::runtime {

// Bytes of stack a run needs at most: its text reader and writer live on the stack with
// their two blocks of 8 KiB each, beside a line of at most 255 bytes and an output name of
// 129; 24 KiB leaves room for the calls themselves and the BIOS's use of the stack. (DOS
// switches to a stack of its own.)
inline constexpr std::size_t kStackReserve = 24 * 1024;

// Exit code of a run that found too little memory: DOS's own number for it.
inline constexpr int kNoMemoryExitCode = 8;

// Writes "Not enough memory" to standard output and ends the run with exit code 8.
[[noreturn]] void EndWithoutMemory();

// Ends the run with the exit code (its low 8 bits) through INT 21h function 4Ch.
[[noreturn]] void Exit(int code);

}  // namespace dos::runtime
