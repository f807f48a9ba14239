// Runs the real Windows programs for the end-to-end tests: in a folder of the test's choice,
// with given arguments and standard input, capturing standard output, standard error and the
// exit code, within the bounds of support::Limits. Each program runs in a job object of its own,
// so that when its time runs out it is ended with every process it started, and what it leaves
// running when it ends is ended with the run; Windows has no
// limit on the size of a process's files, so the run's folder is looked at while the program
// runs (every millisecond) and a file that has outgrown the limit ends the run, as does a standard
// stream that has. Also the Windows side of the platform-neutral end-to-end runner
// (end_to_end.h).
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/end_to_end.h"

namespace wintest {

// The folder holding the running test program, where the programs under test are built too.
std::filesystem::path ProgramFolder();

// The full name of a program built beside the test, e.g. Program("wmill.exe").
std::string Program(const std::string& name);

// A started program whose standard input, output and error are pipes the test holds; its time
// runs from the start. Whatever still runs of it when the object goes is ended.
class Started {
  public:
    // Starts program with arguments (UTF-8, each quoted as Windows programs expect) in folder.
    // With outputReaderGone its standard output is a pipe whose reading end is closed before
    // it starts, so that every write to it fails; output then stays empty.
    Started(const std::string& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& folder, const support::Limits& limits = {},
            bool outputReaderGone = false);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    DWORD processId() const { return process_.dwProcessId; }

    // Writes bytes to the program's standard input; with closeAfter the input then ends.
    void Send(const std::string& bytes, bool closeAfter);

    // Waits until standard error holds text; false when the program ended or the time ran
    // out first.
    bool WaitForErrorText(const std::string& text, DWORD milliseconds);

    // Waits for the end, at most milliseconds (and never past the time limit), and gives what
    // the program wrote. A run that goes past a limit is ended and fails the current test.
    support::Result Finish(DWORD milliseconds = INFINITE);

  private:
    // Moves what the pipes hold now into output_ and errors_, and ends the run when a stream or
    // a file of the folder has outgrown its limit.
    void Watch();
    void End();  // ends every process of the job and waits for the program

    std::string program_;
    std::filesystem::path folder_;
    support::Limits limits_;
    ULONGLONG deadline_ = 0;  // GetTickCount64 at which the time runs out
    PROCESS_INFORMATION process_{};
    HANDLE job_ = nullptr;
    HANDLE input_ = nullptr;
    HANDLE output_pipe_ = nullptr;
    HANDLE error_pipe_ = nullptr;
    std::string output_;
    std::string errors_;
    bool tooMuch_ = false;  // a stream or a file went past its limit
};

// Runs program with arguments in folder, feeding standardInput to it, and waits for its end,
// within limits.
support::Result RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder,
                           const std::string& standardInput = "",
                           const support::Limits& limits = {});

// The folders and files of the tests are those of every platform's end-to-end tests.
using support::ReadFile;
using support::TemporaryFolder;
using support::WithoutCarriageReturns;
using support::WriteFile;

}  // namespace wintest
