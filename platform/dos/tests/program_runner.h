// Runs a program's real binary for end-to-end tests: in a folder of the test's choice, with
// given arguments and standard input, capturing standard output and the exit code.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace dos::testing {

struct RunResult {
    int exitCode = -1;   // The exit code, or -1 when ended by a signal.
    int signal = 0;      // The signal that ended it, if any.
    std::string output;  // Everything written to standard output.
};

// Runs program with arguments in folder, feeding standardInput to it through a pipe, and
// waits for it to end.
RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
              const std::filesystem::path& folder, const std::string& standardInput = "");

// A started program whose standard input is a pipe the test holds open.
struct Started {
    pid_t pid = -1;
    int input = -1;   // Write end of the program's standard input.
    int output = -1;  // Read end of the program's standard output.
};

Started Start(const std::string& program, const std::vector<std::string>& arguments,
              const std::filesystem::path& folder);
// Closes the test's ends, reads what is left of the output and waits for the end.
RunResult Finish(Started& started);

// A fresh empty folder, removed with everything in it at the end of the test.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

}  // namespace dos::testing
