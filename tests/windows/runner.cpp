// The Windows process runner of the end-to-end tests.
#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace wintest {
namespace {

// Pipes hold this much, so that a test's standard input is taken at once and a program's
// output does not have to be read while it runs.
constexpr DWORD kPipeSize = 1 << 20;

// How often a running program's streams and folder are looked at: as often as the system's
// timer allows, since a program writing in a loop gains tens of megabytes between two looks.
constexpr DWORD kWatchMilliseconds = 1;

// How often a start that Wine lost is tried, and the pause between two tries: a lost start is
// rare and passing, so a second try all but always succeeds.
constexpr int kStartAttempts = 3;
constexpr DWORD kStartRetryMilliseconds = 100;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + " (Windows error " + std::to_string(GetLastError()) + ")");
}

// One argument quoted so that the C runtime of the started program reads it back unchanged:
// backslashes count only before a double quote.
std::string Quote(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            quoted.append(backslashes * 2 + 1, '\\');
        } else {
            quoted.append(backslashes, '\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

// A UTF-8 text as UTF-16.
std::wstring Utf16(const std::string& text) {
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

// Reads what the pipe holds now, without waiting; false once the writer has closed it.
bool ReadAvailable(HANDLE pipe, std::string& into) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            return false;
        }
        if (available == 0) {
            return true;
        }
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (!::ReadFile(pipe, chunk.data(), available, &got, nullptr)) {
            return false;
        }
        into.append(chunk, 0, got);
    }
}

}  // namespace

std::filesystem::path ProgramFolder() {
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, name, MAX_PATH);
    if (length == 0 || length == MAX_PATH) {
        Fail("cannot name the test program");
    }
    return std::filesystem::path(std::string(name, length)).parent_path();
}

std::string Program(const std::string& name) {
    return (ProgramFolder() / name).string();
}

Started::Started(const std::string& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder, const support::Limits& limits,
                 bool outputReaderGone)
    : program_(program),
      folder_(folder),
      limits_(limits),
      deadline_(GetTickCount64() + static_cast<ULONGLONG>(limits.time.count())) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr;
    HANDLE childOutput = nullptr;
    HANDLE childErrors = nullptr;
    if (!CreatePipe(&childInput, &input_, &inherit, kPipeSize) ||
        !CreatePipe(&output_pipe_, &childOutput, &inherit, kPipeSize) ||
        !CreatePipe(&error_pipe_, &childErrors, &inherit, kPipeSize)) {
        Fail("cannot make pipes for " + program);
    }
    // The test's own ends stay in the test.
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_pipe_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(error_pipe_, HANDLE_FLAG_INHERIT, 0);
    if (outputReaderGone) {
        CloseHandle(output_pipe_);
        output_pipe_ = nullptr;
    }

    // The job holds the program and everything it starts; closing the job's last handle ends
    // them all, so not even a test that dies leaves them running.
    job_ = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits{};
    jobLimits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_ == nullptr || !SetInformationJobObject(job_, JobObjectExtendedLimitInformation,
                                                    &jobLimits, sizeof jobLimits)) {
        Fail("cannot make a job object for " + program);
    }

    std::string commandLine = Quote(program);
    for (const std::string& argument : arguments) {
        commandLine += ' ';
        commandLine += Quote(argument);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childErrors;
    // The command line is UTF-8 and goes to the program as UTF-16, so that an argument
    // reaches it whole whatever the ANSI code page.
    std::wstring wideCommandLine = Utf16(commandLine);
    // Started suspended, so that it is in the job before it can start anything itself. Wine
    // now and then loses a new process while it sets it up, before any of the program's own
    // code runs, and says so with ERROR_INTERNAL_ERROR (seen once in a while when the tests
    // run side by side): such a start is tried again, a few times at most.
    BOOL started = FALSE;
    for (int attempt = 1; attempt <= kStartAttempts; ++attempt) {
        std::wstring attemptCommandLine = wideCommandLine;  // CreateProcessW may write into it
        started = CreateProcessW(Utf16(program).c_str(), attemptCommandLine.data(), nullptr,
                                 nullptr, TRUE, CREATE_SUSPENDED, nullptr, folder.wstring().c_str(),
                                 &startup, &process_);
        if (started || GetLastError() != ERROR_INTERNAL_ERROR) {
            break;
        }
        Sleep(kStartRetryMilliseconds);
    }
    const DWORD startError = GetLastError();
    CloseHandle(childInput);
    CloseHandle(childOutput);
    CloseHandle(childErrors);
    if (!started) {
        SetLastError(startError);
        Fail("cannot start " + commandLine);
    }
    if (!AssignProcessToJobObject(job_, process_.hProcess)) {
        TerminateProcess(process_.hProcess, 1);
        Fail("cannot put " + commandLine + " in its job");
    }
    ResumeThread(process_.hThread);
}

Started::~Started() {
    if (process_.hProcess != nullptr) {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            End();
        }
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    for (HANDLE handle : {input_, output_pipe_, error_pipe_, job_}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
}

void Started::End() {
    TerminateJobObject(job_, 1);
    WaitForSingleObject(process_.hProcess, 5000);
}

void Started::Send(const std::string& bytes, bool closeAfter) {
    DWORD written = 0;
    if (!bytes.empty() &&
        (!::WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
         written != bytes.size())) {
        Fail("cannot write the standard input of a started program");
    }
    if (closeAfter) {
        CloseHandle(input_);
        input_ = nullptr;
    }
}

void Started::Watch() {
    ReadAvailable(output_pipe_, output_);  // nothing, and at once, once the reader is gone
    ReadAvailable(error_pipe_, errors_);
    if (tooMuch_) {
        return;
    }
    for (const auto* stream : {&output_, &errors_}) {
        if (stream->size() > limits_.captured) {
            tooMuch_ = true;
            ADD_FAILURE() << program_ << " wrote more than " << limits_.captured
                          << " bytes to standard " << (stream == &output_ ? "output" : "error")
                          << " and was ended";
        }
    }
    std::error_code error;  // a file that goes while it is looked at is no file too large
    for (auto it = std::filesystem::recursive_directory_iterator(folder_, error);
         !tooMuch_ && !error && it != std::filesystem::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code ignored;
        if (it->is_regular_file(ignored) && it->file_size(ignored) > limits_.fileSize && !ignored) {
            tooMuch_ = true;
            ADD_FAILURE() << program_ << " made " << it->path().filename().string()
                          << " larger than the file size limit of " << limits_.fileSize
                          << " bytes and was ended";
        }
    }
    if (tooMuch_) {
        End();
        ReadAvailable(output_pipe_, output_);
        ReadAvailable(error_pipe_, errors_);
    }
    output_.resize(std::min(output_.size(), limits_.captured));
    errors_.resize(std::min(errors_.size(), limits_.captured));
}

bool Started::WaitForErrorText(const std::string& text, DWORD milliseconds) {
    const ULONGLONG deadline = std::min(deadline_, GetTickCount64() + milliseconds);
    for (;;) {
        Watch();
        if (errors_.find(text) != std::string::npos) {
            return true;
        }
        if (tooMuch_ || GetTickCount64() >= deadline ||
            WaitForSingleObject(process_.hProcess, kWatchMilliseconds) == WAIT_OBJECT_0) {
            Watch();
            return errors_.find(text) != std::string::npos;
        }
    }
}

support::Result Started::Finish(DWORD milliseconds) {
    if (input_ != nullptr) {
        CloseHandle(input_);
        input_ = nullptr;
    }
    support::Result result;
    const ULONGLONG deadline =
        milliseconds == INFINITE ? deadline_ : std::min(deadline_, GetTickCount64() + milliseconds);
    while (!tooMuch_ &&
           WaitForSingleObject(process_.hProcess, kWatchMilliseconds) == WAIT_TIMEOUT) {
        Watch();
        if (!tooMuch_ && GetTickCount64() >= deadline) {
            End();
            result.timedOut = true;
            ADD_FAILURE() << program_ << " ran past its time limit of "
                          << (deadline == deadline_ ? limits_.time.count() : milliseconds)
                          << " ms and was ended with every process it started";
            break;
        }
    }
    Watch();
    // The run is over: whatever the program left running goes with it.
    TerminateJobObject(job_, 1);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process_.hProcess, &exitCode)) {
        Fail("cannot take the exit code of a program");
    }
    result.tooMuch = tooMuch_;
    result.exitCode = result.timedOut || result.tooMuch ? -1 : static_cast<int>(exitCode);
    result.output = output_;
    result.errors = errors_;
    return result;
}

support::Result RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& folder, const std::string& standardInput,
                           const support::Limits& limits) {
    Started started(program, arguments, folder, limits);
    started.Send(standardInput, true);
    return started.Finish();
}

}  // namespace wintest

namespace support {

std::string Program(const std::string& name) {
    return wintest::Program(name + ".exe");
}

Result Run(const std::string& program, const std::vector<std::string>& arguments,
           const std::filesystem::path& folder, const std::string& standardInput,
           const Limits& limits) {
    return wintest::RunProgram(program, arguments, folder, standardInput, limits);
}

std::string ConsoleLines(const std::string& output) {
    EXPECT_TRUE(AllLinesEndWithCrLf(output)) << output;
    return WithoutCarriageReturns(output);
}

const char kSeparator[] = "\\";

}  // namespace support
