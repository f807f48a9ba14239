// Runs a program's real binary under a fault: with standard input closed, from a file or from a
// pipe held open, with a limit on open files, as an unprivileged user; captures standard output,
// standard error, the exit code and the peak memory of the run.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "support/end_to_end.h"

namespace faults {

struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    std::filesystem::path folder;  // the current folder of the run
    enum class Input { Empty, Closed, File, Pipe } input = Input::Empty;
    std::filesystem::path inputFile;   // for Input::File
    std::string inputText;             // for Input::Pipe, written before the pipe is closed
    bool outputClosed = false;         // standard output closed instead of captured
    std::filesystem::path outputFile;  // standard output written to this file instead, if set
    int openFileLimit = 0;             // RLIMIT_NOFILE of the run; 0 leaves it
    bool unprivileged = false;         // run as the user nobody (through setpriv)
    bool measurePeak = true;           // run under peak_memory to learn the peak memory
};

struct Outcome {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string output;
    std::string errors;
    long peakKilobytes = -1;  // the program's peak resident memory, when measured
};

// A started run; Input::Pipe keeps the pipe open until Finish.
struct Running {
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    int errors = -1;
    std::filesystem::path peakFile;  // where peak_memory writes the peak, when measured
};

Running Start(const Launch& launch);
// Closes the run's standard input, collects its output and waits for its end (killing it after
// timeoutSeconds).
Outcome Finish(Running& running, int timeoutSeconds = 300);
Outcome RunToEnd(const Launch& launch, int timeoutSeconds = 300);

// True when the tests can run a program as another user: they run as root and setpriv exists.
bool CanRunUnprivileged();

// A fresh folder that the user nobody can enter and read, removed at the end.
class Folder {
  public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// The whole content of a file, and a file made to hold exactly a content, as the end-to-end
// tests have them.
using support::ReadFile;
using support::WriteFile;
// The paths of everything in a folder and its subfolders, relative to it, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder);

}  // namespace faults
