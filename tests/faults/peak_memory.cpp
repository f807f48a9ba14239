// peak_memory FILE OPEN_FILES PROGRAM [ARGUMENT...]: runs the program as its child, with at most
// OPEN_FILES open files when that is above 0 and no descriptor open beyond the standard three,
// writes the child's peak resident memory in kilobytes to FILE, and ends as the child ended (its
// exit code, or its signal). A process's peak counts the memory of the process it was forked from,
// so the peak of a program started straight from a large test process would tell that process's
// size; run from this small one, it tells the program's own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: peak_memory FILE OPEN_FILES PROGRAM [ARGUMENT...]\n");
        return 127;
    }
    const long openFiles = std::strtol(argv[2], nullptr, 10);
    const pid_t child = ::fork();
    if (child < 0) {
        return 127;
    }
    if (child == 0) {
        ::close_range(3, ~0U, 0);
        if (openFiles > 0) {
            const rlimit limit{static_cast<rlim_t>(openFiles), static_cast<rlim_t>(openFiles)};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                ::_exit(127);
            }
        }
        ::execv(argv[3], argv + 3);
        ::_exit(127);
    }
    // A Ctrl-C meant for the program reaches this process too; it waits for the child instead.
    ::signal(SIGINT, SIG_IGN);
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            return 127;
        }
    }
    std::FILE* peak = std::fopen(argv[1], "w");
    if (peak == nullptr || std::fprintf(peak, "%ld\n", usage.ru_maxrss) < 0 ||
        std::fclose(peak) != 0) {
        return 127;
    }
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
