// What the DOS tools tell the user about the text they read, at the end of a run: that it was
// read as UTF-8, how many of its bytes were not UTF-8, and how many lines were cut at the
// capacity. The lines go to standard error; they change no output file, no standard output and
// no exit code.
//
// Nothing here allocates or throws, so the same code serves a freestanding build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dos/dos.h"

namespace dos {

// What a run tells the user about its input at its end.
struct InputWarnings {
    std::string_view program;      // the program's name, which begins each line
    std::uint64_t cutLines = 0;    // lines longer than the capacity
    std::size_t lineCapacity = 0;  // characters of a line that are kept
    bool utf8 = false;             // the input was read as UTF-8
    std::uint64_t notUtf8 = 0;     // bytes of a UTF-8 input that were not UTF-8
    // What became of such a byte, after "were " (for instance "read as code page 866").
    std::string_view notUtf8Fate = {};
};

// Writes one line to standard error for each fact that applies: the input read as UTF-8 (with
// the bytes that were not UTF-8, when there were any, and what became of them), and the lines
// cut (how many, at which length). Writes nothing when none applies. A line that cannot be
// written changes nothing: the run has done its work.
void WriteInputWarnings(const Dos& dos, const InputWarnings& warnings);

}  // namespace dos
