// runaway MODE [NAME]: a program that never ends by itself, as a faulty program caught in a loop,
// for the tests of the bounds on every run. MODE is one of
//   wait        does nothing, for ever
//   file NAME   writes to the file NAME, for ever
//   output      writes to standard output, for ever
//   spawn       starts a second runaway that waits for ever with the same standard streams,
//               writes its process number to child.pid and ends at once
// Exit status 2 for a wrong command line, 3 when a write fails.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

[[noreturn]] void WaitForEver() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Writes blocks of text to stream until a write fails.
int WriteForEver(std::FILE* stream) {
    static char block[65536];
    std::memset(block, 'r', sizeof block);
    while (std::fwrite(block, 1, sizeof block, stream) == sizeof block) {
    }
    return 3;
}

// Starts "runaway wait" sharing this process's standard streams; its process number, or 0.
unsigned long SpawnWaiting([[maybe_unused]] const char* self) {
#ifdef _WIN32
    std::string commandLine = "\"";
    commandLine += self;
    commandLine += "\" wait";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 0;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return process.dwProcessId;
#else
    const pid_t child = ::fork();
    if (child == 0) {
        WaitForEver();
    }
    return child > 0 ? static_cast<unsigned long>(child) : 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "wait" && argc == 2) {
        WaitForEver();
    }
    if (mode == "file" && argc == 3) {
        std::FILE* file = std::fopen(argv[2], "wb");
        return file != nullptr ? WriteForEver(file) : 3;
    }
    if (mode == "output" && argc == 2) {
        return WriteForEver(stdout);
    }
    if (mode == "spawn" && argc == 2) {
        const unsigned long child = SpawnWaiting(argv[0]);
        std::FILE* file = std::fopen("child.pid", "w");
        if (child == 0 || file == nullptr || std::fprintf(file, "%lu\n", child) < 0 ||
            std::fclose(file) != 0) {
            return 3;
        }
        return 0;
    }
    std::fprintf(stderr, "usage: runaway wait | file NAME | output | spawn\n");
    return 2;
}
