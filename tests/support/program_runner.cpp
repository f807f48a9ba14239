#include "support/program_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace support {

namespace {

// Reads both pipes until the program has closed them, taking from whichever has bytes, so that
// a program that fills one while the test waits on the other cannot stall the run.
void ReadBoth(int outputPipe, std::string& output, int errorPipe, std::string& errors) {
    pollfd pipes[2] = {{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}};
    std::string* into[2] = {&output, &errors};
    int open = 2;  // Pipes not yet closed by the program.
    char buffer[4096];
    while (open > 0) {
        if (::poll(pipes, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            if (pipes[i].fd < 0 || pipes[i].revents == 0) {
                continue;
            }
            ssize_t got = ::read(pipes[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                pipes[i].fd = -1;  // poll passes over a negative descriptor
                --open;
                continue;
            }
            into[i]->append(buffer, static_cast<std::size_t>(got));
        }
    }
}

}  // namespace

Started Start(const std::string& program, const std::vector<std::string>& arguments,
              const std::filesystem::path& folder) {
    int inputPipe[2];
    int outputPipe[2];
    int errorPipe[2];
    if (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0 ||
        ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    std::string directory = folder.string();

    pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // The child: its standard input, output and error are the pipes, the test's SIGINT
        // setting does not carry over.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        if (::dup2(inputPipe[0], STDIN_FILENO) < 0 || ::dup2(outputPipe[1], STDOUT_FILENO) < 0 ||
            ::dup2(errorPipe[1], STDERR_FILENO) < 0 || ::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    return Started{pid, inputPipe[1], outputPipe[0], errorPipe[0]};
}

Result Finish(Started& started) {
    if (started.input >= 0) {
        ::close(started.input);
        started.input = -1;
    }
    Result result;
    ReadBoth(started.output, result.output, started.errors, result.errors);
    ::close(started.output);
    ::close(started.errors);
    int status = 0;
    while (::waitpid(started.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

std::string Program(const std::string& name) {
    // The programs are built into the folder that holds the test program.
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

Result Run(const std::string& program, const std::vector<std::string>& arguments,
           const std::filesystem::path& folder, const std::string& standardInput) {
    // A broken pipe when the program does not read all its input must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    Started started = Start(program, arguments, folder);
    std::size_t written = 0;
    while (written < standardInput.size()) {
        ssize_t count =
            ::write(started.input, standardInput.data() + written, standardInput.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    return Finish(started);
}

std::string ConsoleLines(const std::string& output) {
    return output;
}

const char kSeparator[] = "/";

}  // namespace support
