// The end-to-end cases of swconv that only a POSIX system has: a device that is always full,
// symbolic links, and Ctrl-C while the run waits on a named pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "dos/textfile.h"
#include "support/program_runner.h"
#include "swconv/swconv.h"
#include "swconv_end_to_end.h"

namespace swconv::tests {

using support::Result;
using support::TemporaryFolder;
using support::WriteFile;
namespace fs = std::filesystem;

std::vector<support::DosFailure> PlatformFailures() {
    return {
        {"output on a full disk",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "abc\r\n");
             fs::create_symlink("/dev/full", folder / "Asw.TXT");
         },
         "A.TXT", 101, site::kFlushOutput,
         "swconv: cannot write \"Asw.TXT\": the disk is full (error 101)"},
        {"long output on a full disk",
         [](const TemporaryFolder& folder) {
             std::string lines;
             while (lines.size() < dos::kTextBufferSize) {
                 lines += std::string(100, '\xAE') + "\r\n";
             }
             WriteFile(folder / "A.TXT", lines);
             fs::create_symlink("/dev/full", folder / "Asw.TXT");
         },
         "A.TXT", 101, site::kConvertLine,
         "swconv: cannot write \"Asw.TXT\": the disk is full (error 101)"},
    };
}

std::vector<SameFileCase> PlatformSameFileCases() {
    return {
        {"the earlier output named through a folder and back", "sub/../DOCUMEsw.TXT",
         [](const TemporaryFolder& folder) {
             fs::create_directory(folder / "sub");
             WriteFile(folder / "DOCUMEsw.TXT", "\x80\xA0\r\n");
         }},
        {"the earlier output through a linked folder", "link/DOCUMEsw.TXT",
         [](const TemporaryFolder& folder) {
             fs::create_directory(folder / "real");
             fs::create_directory_symlink("real", folder / "link");
             WriteFile(folder / "real" / "DOCUMEsw.TXT", "\x80\xA0\r\n");
         }},
        {"symlink to the input", "A.TXT",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "\x80\xA0\r\n");
             fs::create_symlink("A.TXT", folder / "Asw.TXT");
         }},
    };
}

// A backslash is an ordinary character of a POSIX name: the rule sees one name.
std::vector<NamingCase> PlatformNamingCases() {
    return {
        {{"C:\\WORK\\A.TXT"}, "C:\\WORK\\A.TXT", "C:\\WORsw.TXT"},
        // UTF-8 names are cut by their characters, never inside one: ДОКУМЕНТ.ТХТ, aПисьмо.txt;
        // a name that is not UTF-8 (code page 866 bytes) by its bytes.
        {{"\xD0\x94\xD0\x9E\xD0\x9A\xD0\xA3\xD0\x9C\xD0\x95\xD0\x9D\xD0\xA2."
          "\xD0\xA2\xD0\xA5\xD0\xA2"},
         "\xD0\x94\xD0\x9E\xD0\x9A\xD0\xA3\xD0\x9C\xD0\x95\xD0\x9D\xD0\xA2."
         "\xD0\xA2\xD0\xA5\xD0\xA2",
         "\xD0\x94\xD0\x9E\xD0\x9A\xD0\xA3\xD0\x9C\xD0\x95sw.\xD0\xA2\xD0\xA5\xD0\xA2"},
        {{"a\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE.txt"},
         "a\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xBE.txt",
         "a\xD0\x9F\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBCsw.txt"},
        {{"\x84\x8E\x8A\x93\x8C\x85\x8D\x92.TXT"},
         "\x84\x8E\x8A\x93\x8C\x85\x8D\x92.TXT",
         "\x84\x8E\x8A\x93\x8C\x85sw.TXT"},
    };
}

namespace {

const std::string kProgram = support::Program("swconv");

// The answer to --help written into a pipe whose reader has gone: error 109, told on standard
// error since standard output is lost.
TEST(SwconvProgram, AnAnswerIntoAPipeWithoutReaderIsTold) {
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
        "swconv: cannot write standard output: the reader of the pipe has gone (error 109)\r\n");
}

TEST(SwconvProgram, CtrlCEndsTheRunWithoutReport) {
    TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "PIPE.TXT").c_str(), 0600), 0);
    support::Running started(kProgram, {"PIPE.TXT"}, folder.path());
    // The input is a named pipe that the test fills slowly: the run waits in a read.
    // Opening the writing end succeeds once the run has opened the reading end; a run that
    // never gets there fails the test instead of hanging it.
    int pipe = -1;
    for (int i = 0; i < 1000 && pipe < 0; ++i) {
        pipe = ::open((folder / "PIPE.TXT").c_str(), O_WRONLY | O_NONBLOCK);
        if (pipe < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (pipe < 0) {
        FAIL() << "swconv never opened its input";
    }
    ASSERT_EQ(::write(pipe, "line\r\n", 6), 6);
    // Wait until the output exists: the run is in its line loop by then.
    for (int i = 0; i < 500 && !fs::exists(folder / "PIPEsw.TXT"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::kill(started.pid(), SIGINT), 0);
    Result result = started.Finish();
    ::close(pipe);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace swconv::tests
