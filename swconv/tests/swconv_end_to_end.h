// The rows that a platform adds to the shared end-to-end tables of swconv
// (swconv_end_to_end_test.cpp): runs that only its file system can set up.
#pragma once

#include <string>
#include <vector>

#include "support/dos_failure.h"
#include "support/end_to_end.h"

namespace swconv::tests {

// Runs that must fail with a DOS run-time error.
std::vector<support::DosFailure> PlatformFailures();

// A first argument whose output name leads back to the input file itself, with the folder it
// needs; every file the folder holds afterwards must hold "\x80\xA0\r\n".
struct SameFileCase {
    const char* what;
    std::string argument;
    void (*arrange)(const support::TemporaryFolder&);
};
std::vector<SameFileCase> PlatformSameFileCases();

}  // namespace swconv::tests
