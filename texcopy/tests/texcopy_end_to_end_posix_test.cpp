// The end-to-end cases of texcopy that only a POSIX system has: a device that is always full,
// standard input redirected by the shell, and Ctrl-C while reading a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "dos/textfile.h"
#include "support/program_runner.h"
#include "texcopy/texcopy.h"
#include "texcopy_end_to_end.h"

namespace texcopy::tests {

using support::ReadFile;
using support::Result;
using support::TemporaryFolder;
using support::WriteFile;
namespace fs = std::filesystem;

// Both rows link output.tex to /dev/full, which can be opened for writing but fails every write
// for lack of space. The run therefore gets past opening its files, and the two rows differ only
// in the site at which error 101 is met.
std::vector<support::DosFailure> PlatformFailures() {
    return {
        {"output.tex on a full disk",
         [](const TemporaryFolder& folder) {
             // Three bytes stay in the output's text buffer until the end, so the failure is
             // expected at the last flush and not at the line.
             WriteFile(folder / "in.txt", "x\r\n");
             fs::create_symlink("/dev/full", folder / "output.tex");
         },
         "in.txt", 101, site::kFlushOutput,
         "texcopy: cannot write \"output.tex\": the disk is full (error 101)"},
        {"long copy onto a full disk",
         [](const TemporaryFolder& folder) {
             std::string lines;
             // Twice the buffer's size makes it overflow while lines are still being written, so
             // the failure is expected at a line write. Lines of 80 letters stay below the cut at
             // 100.
             while (lines.size() < 2 * dos::kTextBufferSize) {
                 lines += Chars(80) + "\r\n";
             }
             WriteFile(folder / "in.txt", lines);
             fs::create_symlink("/dev/full", folder / "output.tex");
         },
         "in.txt", 101, site::kWriteLine,
         "texcopy: cannot write \"output.tex\": the disk is full (error 101)"},
    };
}

std::vector<SameFileRun> PlatformSameFileRuns() {
    return {
        {"texcopy < output.tex",
         [](const TemporaryFolder& folder) {
             support::Launch launch;
             launch.program = support::Program("texcopy");
             launch.folder = folder.path();
             // With no argument set, texcopy takes standard input, which here is output.tex
             // itself: the program never sees the name.
             launch.input = support::Launch::Input::File;
             launch.inputFile = folder / "output.tex";
             return support::Run(launch);
         }},
    };
}

namespace {

const std::string kProgram = support::Program("texcopy");

// The answer to --help written into a pipe whose reader has gone: error 109, told on standard
// error since standard output is lost.
TEST(TexcopyProgram, AnAnswerIntoAPipeWithoutReaderIsTold) {
    TemporaryFolder folder;
    support::Launch launch;
    launch.program = kProgram;
    launch.arguments = {"--help"};
    launch.folder = folder.path();
    launch.outputBroken = true;
    const Result result = support::Run(launch);
    EXPECT_EQ(result.exitCode, 109);
    EXPECT_EQ(
        result.errors,
        "texcopy: cannot write standard output: the reader of the pipe has gone (error 109)\r\n");
}

TEST(TexcopyProgram, CtrlCWhileReadingAPipeEndsWith255) {
    TemporaryFolder folder;
    support::Running started(kProgram, {}, folder.path());
    started.Send("line\r\n");
    // Waits up to 5 seconds (500 times 10 ms) for output.tex, the sign that the run is under way.
    // If it never comes, the signal is sent all the same and the checks below decide.
    for (int i = 0; i < 500 && !fs::exists(folder / "output.tex"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The file may exist a moment before the program waits on the pipe, so it gets a little longer
    // to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::kill(started.pid(), SIGINT), 0);
    Result result = started.Finish();
    EXPECT_EQ(result.exitCode, 255);
    // Together with exit code 255 this tells that the program ended by its own exit and was not
    // killed by SIGINT.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace texcopy::tests
