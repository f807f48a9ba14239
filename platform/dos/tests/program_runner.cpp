/*
 * Runs a program as a child process with pipes for its standard input and output, and collects
 * what it wrote and how it ended. Start forks and returns the parent's pipe ends; Finish closes
 * the input, reads the output to its end and then waits, in that order, because a child blocked on
 * a full output pipe would never exit. Run joins the two and feeds the input in between. The
 * folder class and the file helpers prepare and check the files of a test.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace dos::testing {

namespace {

std::string ReadAll(int descriptor) {
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        // A read interrupted by a signal is tried again; any other error ends the text just as end
        // of file does.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace

Started Start(const std::string& program, const std::vector<std::string>& arguments,
              const std::filesystem::path& folder) {
    int inputPipe[2];
    int outputPipe[2];
    // Close-on-exec keeps the program from inheriting the write end of its own input, which would
    // hide end of file from it. The copies made by dup2 lack the flag and stay open.
    if (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(outputPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into words, which must not change or go away before execv.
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
        // The child: its standard input and output are the pipes, the test's SIGINT setting
        // does not carry over.
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        // The folder is entered before execv, so a relative program path is looked up from there.
        // Leaving by _exit skips the exit handlers and stream buffers copied from the test
        // process.
        if (::dup2(inputPipe[0], STDIN_FILENO) < 0 || ::dup2(outputPipe[1], STDOUT_FILENO) < 0 ||
            ::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(inputPipe[0]);
    ::close(outputPipe[1]);
    return Started{pid, inputPipe[1], outputPipe[0]};
}

RunResult Finish(Started& started) {
    if (started.input >= 0) {
        ::close(started.input);
        // The -1 marks the input as closed, so it is not closed twice.
        started.input = -1;
    }
    RunResult result;
    result.output = ReadAll(started.output);
    ::close(started.output);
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

RunResult Run(const std::string& program, const std::vector<std::string>& arguments,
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
        // A program that stopped reading gives EPIPE here; the rest of the input is dropped and
        // its result is still collected.
        if (count <= 0) {
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    return Finish(started);
}

TemporaryFolder::TemporaryFolder() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::string pattern = (base / "dostools-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // mkdtemp has replaced the X characters in place, so pattern now holds the real name.
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing first flushes the buffer, so a late write error is seen by the check below.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

}  // namespace dos::testing
