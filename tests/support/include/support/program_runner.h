// Runs a program's real binary for end-to-end tests: in a folder of the test's choice, with
// given arguments and standard input, capturing standard output, standard error and the exit
// code. Also the native side of the platform-neutral end-to-end runner (end_to_end.h), whose
// folder and file helpers these tests share.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/end_to_end.h"

namespace support {

// A started program whose standard input is a pipe the test holds open.
struct Started {
    pid_t pid = -1;
    int input = -1;   // Write end of the program's standard input.
    int output = -1;  // Read end of the program's standard output.
    int errors = -1;  // Read end of the program's standard error.
};

Started Start(const std::string& program, const std::vector<std::string>& arguments,
              const std::filesystem::path& folder);
// Closes the test's ends, reads what is left of the output and waits for the end.
Result Finish(Started& started);

}  // namespace support
