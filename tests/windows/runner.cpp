// The Windows process runner of the end-to-end tests.
#include "runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace wintest {
namespace {

// Pipes hold this much, so that a test's standard input is taken at once and a program's
// output does not have to be read while it runs.
constexpr DWORD kPipeSize = 1 << 20;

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
                 const std::filesystem::path& folder) {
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

    std::string commandLine = Quote(program);
    for (const std::string& argument : arguments) {
        commandLine += ' ';
        commandLine += Quote(argument);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childErrors;
    const std::string directory = folder.string();
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, directory.c_str(), &startup, &process_);
    CloseHandle(childInput);
    CloseHandle(childOutput);
    CloseHandle(childErrors);
    if (!started) {
        Fail("cannot start " + commandLine);
    }
}

Started::~Started() {
    if (process_.hProcess != nullptr) {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 5000);
        }
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    for (HANDLE handle : {input_, output_pipe_, error_pipe_}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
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

void Started::Drain() {
    ReadAvailable(output_pipe_, output_);
    ReadAvailable(error_pipe_, errors_);
}

bool Started::WaitForErrorText(const std::string& text, DWORD milliseconds) {
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    for (;;) {
        Drain();
        if (errors_.find(text) != std::string::npos) {
            return true;
        }
        if (GetTickCount64() >= deadline ||
            WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0) {
            Drain();
            return errors_.find(text) != std::string::npos;
        }
    }
}

RunResult Started::Finish(DWORD milliseconds) {
    if (input_ != nullptr) {
        CloseHandle(input_);
        input_ = nullptr;
    }
    RunResult result;
    const ULONGLONG deadline = GetTickCount64() + milliseconds;
    while (WaitForSingleObject(process_.hProcess, 10) == WAIT_TIMEOUT) {
        Drain();
        if (GetTickCount64() >= deadline) {
            TerminateProcess(process_.hProcess, 1);
            WaitForSingleObject(process_.hProcess, 5000);
            result.timedOut = true;
            break;
        }
    }
    Drain();
    if (!GetExitCodeProcess(process_.hProcess, &result.exitCode)) {
        Fail("cannot take the exit code of a program");
    }
    result.output = output_;
    result.errors = errors_;
    return result;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& folder, const std::string& standardInput,
                     DWORD milliseconds) {
    Started started(program, arguments, folder);
    started.Send(standardInput, true);
    return started.Finish(milliseconds);
}

}  // namespace wintest

namespace support {

std::string Program(const std::string& name) {
    return wintest::Program(name + ".exe");
}

Result Run(const std::string& program, const std::vector<std::string>& arguments,
           const std::filesystem::path& folder, const std::string& standardInput) {
    const wintest::RunResult run = wintest::RunProgram(program, arguments, folder, standardInput);
    EXPECT_FALSE(run.timedOut) << program << " did not end in time";
    return Result{run.timedOut ? -1 : static_cast<int>(run.exitCode), 0, run.output, run.errors};
}

std::string ConsoleLines(const std::string& output) {
    EXPECT_TRUE(AllLinesEndWithCrLf(output)) << output;
    return WithoutCarriageReturns(output);
}

const char kSeparator[] = "\\";

}  // namespace support
