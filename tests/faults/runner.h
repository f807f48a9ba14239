// Runs a program's real binary under a fault, through the tests' one bounded runner
// (support/program_runner.h): as an unprivileged user, and under peak_memory to learn the peak
// memory of the run, besides what every launch offers (standard input closed, from a file or
// from a pipe held open; standard output closed or into a file; a limit on open files).
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/end_to_end.h"
#include "support/program_runner.h"

namespace faults {

struct Launch : support::Launch {
    // A fault's run starts from the empty file unless the row says otherwise, and may take
    // longer than an end-to-end run: a 100 MiB line under the sanitizers.
    Launch() {
        input = Input::Empty;
        limits.time = std::chrono::minutes(5);
    }
    bool unprivileged = false;  // run as the user nobody (through setpriv)
    bool measurePeak = true;    // run under peak_memory to learn the peak memory
};

struct Outcome : support::Result {
    long peakKilobytes = -1;  // the program's peak resident memory, when measured
};

// A started run; Input::Pipe keeps the pipe open until Finish.
class Running {
  public:
    explicit Running(const Launch& launch);
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    pid_t pid() const { return run_.pid(); }
    // Closes the run's standard input, collects its output and waits for its end, within the
    // launch's limits.
    Outcome Finish();

  private:
    Running(const Launch& launch, std::filesystem::path peakFile);

    std::filesystem::path peakFile_;  // where peak_memory writes the peak, when measured
    support::Running run_;
};

Outcome RunToEnd(const Launch& launch);

// True when the tests can run a program as another user: they run as root and setpriv exists.
bool CanRunUnprivileged();

// The fault matrix's folders are the tests' one temporary folder: one that the user nobody can
// enter and read, removed at the end whatever the outcome.
using Folder = support::TemporaryFolder;

// The whole content of a file, and a file made to hold exactly a content, as the end-to-end
// tests have them.
using support::ReadFile;
using support::WriteFile;
// The paths of everything in a folder and its subfolders, relative to it, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder);

}  // namespace faults
