#include "support/program_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// How long the pipes are still read after the run was killed: a process that left the group
// could hold them open for ever.
constexpr std::chrono::seconds kDrainAfterKill(5);

// A pipe whose ends close on exec; throws when it cannot be made.
void MakePipe(int ends[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
}

void CloseIfOpen(int& descriptor) {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
}

// Milliseconds from now to the deadline, for poll: at least 0, at most a second, so that the
// loop looks at the clock again.
int MillisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

// Sets a resource limit in the child; false when the system refuses it.
bool Limit(int resource, rlim_t soft, rlim_t hard) {
    const rlimit limit{soft, hard};
    return ::setrlimit(resource, &limit) == 0;
}

// In the child, between fork and exec: the standard streams, the folder, the process group and
// the limits. Only async-signal-safe calls. Never returns.
[[noreturn]] void StartChild(const Launch& launch, const char* folder, const char* inputFile,
                             const char* outputFile, int inputPipe, int outputPipe, int errorPipe,
                             char* const* argv) {
    ::setpgid(0, 0);
    // The test's own settings of these signals do not carry over.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    ::signal(SIGXCPU, SIG_DFL);
    bool ready = ::dup2(errorPipe, STDERR_FILENO) >= 0 && ::chdir(folder) == 0;
    if (launch.outputClosed) {
        ::close(STDOUT_FILENO);
    } else if (!launch.outputFile.empty()) {
        const int file = ::open(outputFile, O_WRONLY | O_CLOEXEC);
        ready = ready && file >= 0 && ::dup2(file, STDOUT_FILENO) >= 0;
    } else {
        ready = ready && ::dup2(outputPipe, STDOUT_FILENO) >= 0;
    }
    switch (launch.input) {
        case Launch::Input::Pipe:
            ready = ready && ::dup2(inputPipe, STDIN_FILENO) >= 0;
            break;
        case Launch::Input::Empty: {
            const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ready = ready && empty >= 0 && ::dup2(empty, STDIN_FILENO) >= 0;
            break;
        }
        case Launch::Input::Closed:
            ::close(STDIN_FILENO);
            break;
        case Launch::Input::File: {
            const int file = ::open(inputFile, O_RDONLY | O_CLOEXEC);
            ready = ready && file >= 0 && ::dup2(file, STDIN_FILENO) >= 0;
            break;
        }
    }
    // The run starts with the standard three descriptors only.
    ::close_range(3, ~0U, 0);
    // A file may not grow past the limit: the write that would is refused and the program gets
    // SIGXFSZ, which ends it. Processor time beyond the time limit (with room for the run's
    // start) ends it too, even when no test is left to watch the clock. No core files: they
    // would fill the folder that the size limit guards.
    const auto seconds = static_cast<rlim_t>(
        std::chrono::duration_cast<std::chrono::seconds>(launch.limits.time).count());
    ready = ready &&
            Limit(RLIMIT_FSIZE, static_cast<rlim_t>(launch.limits.fileSize),
                  static_cast<rlim_t>(launch.limits.fileSize)) &&
            Limit(RLIMIT_CPU, seconds + 5, seconds + 10) && Limit(RLIMIT_CORE, 0, 0);
    if (launch.openFileLimit > 0) {
        const auto files = static_cast<rlim_t>(launch.openFileLimit);
        ready = ready && Limit(RLIMIT_NOFILE, files, files);
    }
    if (ready) {
        ::execv(argv[0], argv);
    }
    ::_exit(127);
}

}  // namespace

Running::Running(const Launch& launch)
    : program_(launch.program),
      limits_(launch.limits),
      deadline_(Clock::now() + launch.limits.time) {
    // A broken pipe when the program does not read all its input must not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    int inputPipe[2] = {-1, -1};
    int outputPipe[2];
    int errorPipe[2];
    if (launch.input == Launch::Input::Pipe) {
        MakePipe(inputPipe);
    }
    MakePipe(outputPipe);
    if (launch.outputBroken) {
        // The reading end closes before the program starts, so that no write of it can find a
        // reader: closed after the fork, a quick program could still fill the pipe before it.
        CloseIfOpen(outputPipe[0]);
    }
    MakePipe(errorPipe);

    std::vector<std::string> words{launch.program};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const std::string folder = launch.folder.string();
    const std::string inputFile = launch.inputFile.string();
    const std::string outputFile = launch.outputFile.string();

    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        StartChild(launch, folder.c_str(), inputFile.c_str(), outputFile.c_str(), inputPipe[0],
                   outputPipe[1], errorPipe[1], argv.data());
    }
    // The child makes its group too; doing it here as well means the group exists before any
    // kill of it, whichever of the two runs first.
    ::setpgid(pid_, pid_);
    CloseIfOpen(inputPipe[0]);
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    input_ = inputPipe[1];
    output_ = outputPipe[0];
    errors_ = errorPipe[0];
    if (input_ >= 0) {
        // Fed while the output is read: a program that writes before it reads cannot stall.
        ::fcntl(input_, F_SETFL, O_NONBLOCK);
        pending_ = launch.inputText;
        Send("");
    }
}

Running::Running(const std::string& program, const std::vector<std::string>& arguments,
                 const fs::path& folder)
    : Running([&] {
          Launch launch;
          launch.program = program;
          launch.arguments = arguments;
          launch.folder = folder;
          return launch;
      }()) {}

Running::Running(Running&& other) noexcept
    : program_(std::move(other.program_)),
      limits_(other.limits_),
      deadline_(other.deadline_),
      pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      errors_(std::exchange(other.errors_, -1)),
      pending_(std::move(other.pending_)) {}

Running::~Running() {
    if (pid_ > 0) {
        KillGroup();
        CloseAll();
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    CloseAll();
}

void Running::KillGroup() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
    }
}

void Running::CloseAll() {
    CloseIfOpen(input_);
    CloseIfOpen(output_);
    CloseIfOpen(errors_);
}

void Running::Send(std::string_view bytes) {
    if (input_ < 0) {
        return;
    }
    pending_.append(bytes);
    // Small texts go at once: the pipe takes them without the program reading. Larger ones
    // wait for the program until the time runs out; the rest goes in Finish.
    while (!pending_.empty()) {
        const ssize_t written = ::write(input_, pending_.data(), pending_.size());
        if (written > 0) {
            pending_.erase(0, static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN && !bytes.empty() && Clock::now() < deadline_) {
            pollfd writable{input_, POLLOUT, 0};
            ::poll(&writable, 1, MillisecondsUntil(deadline_));
        } else if (written < 0 && errno == EAGAIN) {
            return;  // Finish feeds the rest
        } else {
            pending_.clear();  // the program closed its input: the rest cannot be given
        }
    }
}

Result Running::Finish() {
    Result result;
    if (pending_.empty()) {
        CloseIfOpen(input_);
    }
    Clock::time_point drainUntil = Clock::time_point::max();
    bool killed = false;  // by the runner, at a limit
    const auto kill = [&] {
        if (!killed) {
            KillGroup();
            killed = true;
            drainUntil = Clock::now() + kDrainAfterKill;
        }
    };
    int status = 0;
    bool reaped = false;
    // Once the program has ended, whatever it left running in its group goes with it: the run
    // is over, and a process left behind must not hold the pipes open. The group is killed then
    // and never later, when its number may be another's.
    const auto reap = [&](int options) {
        pid_t ended;
        while ((ended = ::waitpid(pid_, &status, options)) < 0 && errno == EINTR) {
        }
        if (ended == pid_) {
            reaped = true;
            ::kill(-pid_, SIGKILL);
            drainUntil = std::min(drainUntil, Clock::now() + kDrainAfterKill);
        }
    };
    // The pipes, read until everything that holds them has closed them.
    while ((output_ >= 0 || errors_ >= 0) && Clock::now() < drainUntil) {
        if (!reaped) {
            reap(WNOHANG);
        }
        if (!reaped && !killed && Clock::now() >= deadline_) {
            result.timedOut = true;
            kill();
        }
        pollfd pipes[3] = {{output_, POLLIN, 0}, {errors_, POLLIN, 0}, {input_, POLLOUT, 0}};
        const int wait = std::min(50, MillisecondsUntil(reaped || killed ? drainUntil : deadline_));
        if (::poll(pipes, 3, wait) < 0 && errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        if (pipes[2].revents != 0) {
            Send("");
            if (pending_.empty()) {
                CloseIfOpen(input_);
            }
        }
        int* streams[2] = {&output_, &errors_};
        std::string* into[2] = {&result.output, &result.errors};
        for (int i = 0; i < 2; ++i) {
            if (pipes[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = ::read(*streams[i], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                CloseIfOpen(*streams[i]);
                continue;
            }
            const std::size_t room = limits_.captured - into[i]->size();
            into[i]->append(buffer, std::min(room, static_cast<std::size_t>(got)));
            if (static_cast<std::size_t>(got) > room && !result.tooMuch) {
                result.tooMuch = true;
                ADD_FAILURE() << program_ << " wrote more than " << limits_.captured
                              << " bytes to standard " << (i == 0 ? "output" : "error")
                              << " and was ended";
                if (!reaped) {
                    kill();
                }
            }
        }
    }
    CloseAll();
    // The program may still run with its streams closed: it too has the time limit.
    while (!reaped) {
        if (!killed && Clock::now() >= deadline_) {
            result.timedOut = true;
            kill();
        }
        reap(killed ? 0 : WNOHANG);
        if (!reaped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    pid_ = -1;
    if (WIFEXITED(status) && !killed) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    if (result.timedOut) {
        ADD_FAILURE() << program_ << " ran past its time limit of " << limits_.time.count()
                      << " ms and was killed with its process group";
    }
    if (result.signal == SIGXFSZ) {
        result.tooMuch = true;
        ADD_FAILURE() << program_ << " was stopped by the system when it wrote past the file "
                      << "size limit of " << limits_.fileSize << " bytes";
    }
    if (result.signal == SIGXCPU) {
        result.timedOut = true;
        ADD_FAILURE() << program_ << " was stopped by the system when it spent more processor "
                      << "time than its limit of " << limits_.time.count() << " ms";
    }
    return result;
}

Result Run(const Launch& launch) {
    return Running(launch).Finish();
}

std::string Program(const std::string& name) {
    // The programs are built into the folder that holds the test program.
    return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

Result Run(const std::string& program, const std::vector<std::string>& arguments,
           const fs::path& folder, const std::string& standardInput, const Limits& limits) {
    Launch launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.folder = folder;
    launch.inputText = standardInput;
    launch.limits = limits;
    return Run(launch);
}

std::string ConsoleLines(const std::string& output) {
    return output;
}

const char kSeparator[] = "/";

}  // namespace support
