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

// How the first argument of a naming case begins.
enum class ArgumentStart {
    kAsGiven,  // the argument is used as it stands
    kFolder,   // the whole name of the input's folder is put in front (an absolute name)
    kDrive,    // the drive of the test's folder is put in front ("C:" and the name)
};

// A run whose output name the test checks: the input file (path from the test's folder, "/"
// between folders) is created holding "x", swconv runs in workFolder (a subfolder of the
// test's folder; empty for the folder itself) and must write exactly output beside it.
struct NamingCase {
    std::vector<std::string> arguments;
    std::string input;
    std::string output;
    std::string workFolder = "";
    ArgumentStart start = ArgumentStart::kAsGiven;
};
std::vector<NamingCase> PlatformNamingCases();

}  // namespace swconv::tests
