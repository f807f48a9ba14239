// Runs the real Windows programs for the end-to-end tests: in a folder of the test's choice,
// with given arguments and standard input, capturing standard output, standard error and the
// exit code. Every wait is bounded, so that a program that hangs fails its test instead of
// stalling the run. Also the Windows side of the platform-neutral end-to-end runner
// (end_to_end.h).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/end_to_end.h"

namespace wintest {

struct RunResult {
    DWORD exitCode = 0;
    bool timedOut = false;  // the program was ended after its time ran out
    std::string output;     // everything written to standard output
    std::string errors;     // everything written to standard error
};

// The folder holding the running test program, where the programs under test are built too.
std::filesystem::path ProgramFolder();

// The full name of a program built beside the test, e.g. Program("wmill.exe").
std::string Program(const std::string& name);

// A started program whose standard input, output and error are pipes the test holds.
class Started {
  public:
    // Starts program with arguments (each quoted as Windows programs expect) in folder.
    Started(const std::string& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& folder);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    DWORD processId() const { return process_.dwProcessId; }

    // Writes bytes to the program's standard input; with closeAfter the input then ends.
    void Send(const std::string& bytes, bool closeAfter);

    // Waits until standard error holds text; false when the program ended or the time ran
    // out first.
    bool WaitForErrorText(const std::string& text, DWORD milliseconds);

    // Waits for the end (ending the program when the time runs out) and gives what it wrote.
    RunResult Finish(DWORD milliseconds);

  private:
    void Drain();  // moves what the pipes hold now into output_ and errors_

    PROCESS_INFORMATION process_{};
    HANDLE input_ = nullptr;
    HANDLE output_pipe_ = nullptr;
    HANDLE error_pipe_ = nullptr;
    std::string output_;
    std::string errors_;
};

// Runs program with arguments in folder, feeding standardInput to it, and waits for its end.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder, const std::string& standardInput = "",
                     DWORD milliseconds = 30000);

// The folders and files of the tests are those of every platform's end-to-end tests.
using support::ReadFile;
using support::TemporaryFolder;
using support::WithoutCarriageReturns;
using support::WriteFile;

}  // namespace wintest
