// kbdhost's command line: reads standard input, runs the job, writes standard output.
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/standard_options.h"
#include "kbdhost/kbdhost.h"
#include "posix/descriptor.h"

namespace {

// Reports a failure on standard error and gives the exit status.
int Fail(const std::string& message, int status) {
    std::fprintf(stderr, "kbdhost: %s\n", message.c_str());
    return status;
}

// Writes all of text to a stream; false when the stream took less.
bool WriteAll(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace

int main(int argc, char** argv) {
    // A standard output that no one reads any more is a failed write, told as any other.
    posix::IgnoreBrokenPipes();
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    if (common::ReadStandardOption(arguments) == common::StandardOption::kVersion) {
        if (!WriteAll(stdout, common::VersionLine("kbdhost") + "\n") || std::fflush(stdout) != 0) {
            return Fail("cannot write to standard output", 1);
        }
        return 0;
    }
    kbdhost::Options options;
    std::string error;
    if (!kbdhost::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
        return Fail(error + " (try --help)", 2);
    }
    if (options.help) {
        if (!WriteAll(stdout, kbdhost::Usage()) || std::fflush(stdout) != 0) {
            return Fail("cannot write to standard output", 1);
        }
        return 0;
    }

    // Started bare on a terminal, kbdhost would wait for a text without a word: it says what it
    // waits for.
    if (argc == 1 && ::isatty(STDIN_FILENO) == 1) {
        std::fputs(
            "kbdhost: reading the text to convert from the terminal; end it with Ctrl-D\n"
            "on a line of its own (kbdhost --help tells more).\n",
            stderr);
    }
    std::string input;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) {
        input.append(buffer, got);
    }
    if (std::ferror(stdin)) {
        return Fail("cannot read standard input", 1);
    }

    std::string output;
    std::string report;
    if (!kbdhost::Run(options, input, output, report, error)) {
        return Fail(error, 1);
    }
    if (!WriteAll(stderr, report) || std::fflush(stderr) != 0) {
        return 1;  // standard error itself failed: nothing is left to tell it on
    }
    if (!WriteAll(stdout, output) || std::fflush(stdout) != 0 || std::fclose(stdout) != 0) {
        return Fail("cannot write to standard output", 1);
    }
    return 0;
}
