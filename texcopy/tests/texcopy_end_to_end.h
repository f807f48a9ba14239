// The rows that a platform adds to the shared end-to-end tables of texcopy
// (texcopy_end_to_end_test.cpp): runs that only it can set up.
#pragma once

#include <string>
#include <vector>

#include "support/dos_failure.h"
#include "support/end_to_end.h"

namespace texcopy::tests {

// count letters running through the alphabet from first, so that a line cut short shows where.
inline std::string Chars(std::size_t count, char first = 'a') {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += static_cast<char>(first + i % 26);
    }
    return text;
}

// Runs that must fail with a DOS run-time error.
std::vector<support::DosFailure> PlatformFailures();

// A way of giving texcopy the file output.tex of the folder as its input: the run must be
// refused and output.tex kept as it was.
struct SameFileRun {
    const char* what;
    support::Result (*run)(const support::TemporaryFolder&);
};
std::vector<SameFileRun> PlatformSameFileRuns();

}  // namespace texcopy::tests
