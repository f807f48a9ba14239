#include "runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace faults {

namespace {

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr const char* kNobody = "65534";  // the user and group nobody / nogroup

// Opens a pipe whose ends close on exec; throws when it cannot.
void MakePipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

}  // namespace

bool CanRunUnprivileged() {
    return ::geteuid() == 0 && ::access(kSetpriv, X_OK) == 0;
}

Running Start(const Launch& launch) {
    int inputPipe[2] = {-1, -1};
    int outputPipe[2];
    int errorPipe[2];
    if (launch.input == Launch::Input::Pipe) {
        MakePipe(inputPipe);
    }
    MakePipe(outputPipe);
    MakePipe(errorPipe);
    // For a broken standard output: a pipe whose reading end is closed once the run has started.
    int brokenPipe[2] = {-1, -1};
    if (launch.outputBroken) {
        MakePipe(brokenPipe);
    }

    std::vector<std::string> words;
    std::filesystem::path peakFile;
    if (launch.measurePeak) {
        static int runs = 0;
        peakFile = std::filesystem::temp_directory_path() /
                   ("faults-peak-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
        words = {PEAK_MEMORY_BINARY, peakFile.string(), std::to_string(launch.openFileLimit)};
    }
    if (launch.unprivileged) {
        words.insert(words.end(), {kSetpriv, std::string("--reuid=") + kNobody,
                                   std::string("--regid=") + kNobody, "--clear-groups", "--"});
    }
    words.push_back(launch.program);
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string folder = launch.folder.string();
    const std::string inputFile = launch.inputFile.string();
    const std::string outputFile = launch.outputFile.string();

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGPIPE, SIG_DFL);
        bool ready = ::dup2(errorPipe[1], STDERR_FILENO) >= 0 && ::chdir(folder.c_str()) == 0;
        if (launch.outputClosed) {
            ::close(STDOUT_FILENO);
        } else if (launch.outputBroken) {
            ready = ready && ::dup2(brokenPipe[1], STDOUT_FILENO) >= 0;
        } else if (!launch.outputFile.empty()) {
            const int file = ::open(outputFile.c_str(), O_WRONLY | O_CLOEXEC);
            ready = ready && file >= 0 && ::dup2(file, STDOUT_FILENO) >= 0;
        } else {
            ready = ready && ::dup2(outputPipe[1], STDOUT_FILENO) >= 0;
        }
        switch (launch.input) {
            case Launch::Input::Empty: {
                const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                ready = ready && empty >= 0 && ::dup2(empty, STDIN_FILENO) >= 0;
                break;
            }
            case Launch::Input::Closed:
                ::close(STDIN_FILENO);
                break;
            case Launch::Input::File: {
                const int file = ::open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
                ready = ready && file >= 0 && ::dup2(file, STDIN_FILENO) >= 0;
                break;
            }
            case Launch::Input::Pipe:
                ready = ready && ::dup2(inputPipe[0], STDIN_FILENO) >= 0;
                break;
        }
        // The run starts with the standard three descriptors only.
        ::close_range(3, ~0U, 0);
        if (launch.openFileLimit > 0 && !launch.measurePeak) {
            const rlimit limit{static_cast<rlim_t>(launch.openFileLimit),
                               static_cast<rlim_t>(launch.openFileLimit)};
            ready = ready && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
        }
        if (ready) {
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }
    if (inputPipe[0] >= 0) {
        ::close(inputPipe[0]);
    }
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    if (launch.outputBroken) {
        // The run keeps only the writing end (the reading end closes on exec): from now on no
        // one can read what it writes.
        ::close(brokenPipe[0]);
        ::close(brokenPipe[1]);
    }
    Running running{pid, inputPipe[1], outputPipe[0], errorPipe[0], peakFile};
    if (running.input >= 0 && !launch.inputText.empty()) {
        // Small texts only: the pipe takes them without the program reading.
        const ssize_t written =
            ::write(running.input, launch.inputText.data(), launch.inputText.size());
        if (written != static_cast<ssize_t>(launch.inputText.size())) {
            throw std::runtime_error("could not feed the pipe");
        }
    }
    return running;
}

Outcome Finish(Running& running, int timeoutSeconds) {
    if (running.input >= 0) {
        ::close(running.input);
        running.input = -1;
    }
    Outcome outcome;
    timespec started;
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    std::vector<pollfd> open = {{running.output, POLLIN, 0}, {running.errors, POLLIN, 0}};
    bool killed = false;
    while (!open.empty()) {
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if (!killed && now.tv_sec - started.tv_sec > timeoutSeconds) {
            ::kill(running.pid, SIGKILL);
            killed = true;
        }
        if (::poll(open.data(), open.size(), 1000) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t i = 0; i < open.size();) {
            if (open[i].revents == 0) {
                ++i;
                continue;
            }
            char buffer[65536];
            const ssize_t got = ::read(open[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (open[i].fd == running.output ? outcome.output : outcome.errors)
                    .append(buffer, static_cast<std::size_t>(got));
                ++i;
            } else if (got < 0 && errno == EINTR) {
                ++i;
            } else {
                ::close(open[i].fd);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    int status = 0;
    while (::waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!running.peakFile.empty()) {
        std::ifstream peak(running.peakFile);
        peak >> outcome.peakKilobytes;
        std::error_code ignored;
        std::filesystem::remove(running.peakFile, ignored);
    }
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    return outcome;
}

Outcome RunToEnd(const Launch& launch, int timeoutSeconds) {
    Running running = Start(launch);
    return Finish(running, timeoutSeconds);
}

Folder::Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "faults-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
    // The unprivileged rows enter the folder as nobody.
    if (::chmod(path_.c_str(), 0755) != 0) {
        throw std::runtime_error("chmod failed");
    }
}

Folder::~Folder() {
    std::error_code ignored;
    // Folders made read-only by a row must become writable again to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            ::chmod(it->path().c_str(), 0755);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        names.push_back(entry.path().lexically_relative(folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace faults
