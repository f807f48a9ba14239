// Runs a program's real binary on a POSIX system, for the end-to-end tests and the fault matrix
// alike: in a folder of the test's choice, with given arguments and standard input, capturing
// standard output, standard error and the exit code, within the bounds of support::Limits. Also
// the native side of the platform-neutral end-to-end runner (end_to_end.h).
//
// The bounds hold without the test's help: the program runs in a process group of its own,
// which is killed whole when its time runs out, and when the program ends (a process it left
// behind cannot keep a pipe open and stall the test); the system itself stops it when it writes
// a file past the size limit (RLIMIT_FSIZE), and when it spends far more processor time than the
// time limit (RLIMIT_CPU) even if the test has died; and a run that writes too much to a
// standard stream is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/end_to_end.h"

namespace support {

// How a program is to be started.
struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    std::filesystem::path folder;  // the current folder of the run
    // Standard input: a pipe that the test holds (fed with inputText, closed at Finish), the
    // empty file /dev/null, closed, or read from inputFile.
    enum class Input { Pipe, Empty, Closed, File } input = Input::Pipe;
    std::string inputText;             // for Input::Pipe
    std::filesystem::path inputFile;   // for Input::File
    bool outputClosed = false;         // standard output closed instead of captured
    bool outputBroken = false;         // standard output a pipe whose reader has already gone
    std::filesystem::path outputFile;  // standard output written to this file instead, if set
    int openFileLimit = 0;             // RLIMIT_NOFILE of the run; 0 leaves it
    Limits limits;
};

// A started program; its time runs from the start. Whatever is still running of it when the
// object goes is killed and waited for.
class Running {
  public:
    explicit Running(const Launch& launch);
    // Starts program with arguments in folder, its standard input a pipe held open.
    Running(const std::string& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& folder);
    ~Running();
    Running(Running&& other) noexcept;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    Running& operator=(Running&&) = delete;

    pid_t pid() const { return pid_; }
    // Writes bytes to the program's standard input (a Pipe input only), within the time limit.
    void Send(std::string_view bytes);
    // Feeds the rest of the input and closes it, takes everything the program writes and waits
    // for its end. A run that goes past a limit is ended and fails the current test.
    Result Finish();

  private:
    void KillGroup();
    void CloseAll();

    std::string program_;
    Limits limits_;
    std::chrono::steady_clock::time_point deadline_;
    pid_t pid_ = -1;  // also the process group's number; -1 once waited for
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
    std::string pending_;  // input not yet written
};

// Starts the launch and finishes it.
Result Run(const Launch& launch);

}  // namespace support
