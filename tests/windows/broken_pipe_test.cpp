// Every Windows program with a standard output that no one reads, and wmill.exe with an output
// that is a named pipe whose reader leaves after one byte: a broken pipe is a failed write like
// any other, reported as each program reports one, and the exit code still tells it when the
// report itself is lost.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "runner.h"

namespace {

using wintest::Program;
using wintest::ReadFile;
using wintest::TemporaryFolder;
using wintest::WriteFile;

struct ClosedOutputCase {
    const char* what;
    const char* program;
    std::vector<std::string> arguments;
    int exitCode;
    std::string errors;      // standard error, byte for byte
    std::string outputFile;  // a file the run must leave, with its content
    std::string outputFileContent;
};

TEST(BrokenPipe, StandardOutputWithoutReader) {
    const std::vector<ClosedOutputCase> cases = {
        // The report is lost with standard output; the exit code is the error number, and
        // standard error still tells what failed.
        {"swconv with a missing input",
         "swconv.exe",
         {"MISSING.TXT"},
         2,
         "swconv: cannot open \"MISSING.TXT\": no such file (error 2)\n",
         "",
         ""},
        {"texcopy with a missing input",
         "texcopy.exe",
         {"MISSING.TXT"},
         2,
         "texcopy: cannot open \"MISSING.TXT\": no such file (error 2)\n",
         "",
         ""},
        {"swconv showing its usage",
         "swconv.exe",
         {"--help"},
         109,
         "swconv: cannot write standard output: the reader of the pipe has gone (error 109)\n",
         "",
         ""},
        {"texcopy asked for its help by /?",
         "texcopy.exe",
         {"/?"},
         109,
         "texcopy: cannot write standard output: the reader of the pipe has gone (error 109)\n",
         "",
         ""},
        {"swconv converting", "swconv.exe", {"LETTERS.TXT"}, 0, "", "LETTERsw.TXT", "ab\r\n"},
        // The translation is whole, but the console could not be written.
        {"wmill translating",
         "wmill.exe",
         {"in.txt", "out.txt", "d.txt"},
         1,
         "wmill: cannot write to standard output: broken pipe (its reader has gone)\n",
         "out.txt",
         "b\r\n"},
        {"kbdhost showing its usage",
         "kbdhost.exe",
         {"--help"},
         1,
         "kbdhost: cannot write to standard output\n",
         "",
         ""},
    };
    for (const ClosedOutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        TemporaryFolder folder;
        WriteFile(folder / "LETTERS.TXT", "ab\r\n");
        WriteFile(folder / "in.txt", "a\n");
        WriteFile(folder / "d.txt", "a b\n");
        wintest::Started started(Program(c.program), c.arguments, folder.path(), {}, true);
        const support::Result result = started.Finish();
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(wintest::WithoutCarriageReturns(result.errors), c.errors);
        if (!c.outputFile.empty()) {
            EXPECT_EQ(ReadFile(folder / c.outputFile), c.outputFileContent);
        }
    }
}

// A named pipe as wmill's output: the test's server takes one byte and closes its end, and every
// later write of the translation fails. Before it opens its output, wmill opens the name once
// more to learn whether it is the input, so the pipe has a second instance, each served by a
// thread of its own; an instance that no one opened is released by the test once wmill is done.
TEST(BrokenPipe, WmillOutputPipeWhoseReaderLeaves) {
    TemporaryFolder folder;
    std::string text;
    while (text.size() < (std::size_t{1} << 20)) {
        text += "a line of text to translate\n";
    }
    WriteFile(folder / "in.txt", text);
    WriteFile(folder / "d.txt", "a b\n");
    const std::string pipeName =
        "\\\\.\\pipe\\cyrtools-broken-" + std::to_string(GetCurrentProcessId());
    std::vector<std::thread> servers;
    for (int instance = 0; instance < 2; ++instance) {
        const HANDLE server =
            CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT,
                             PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE);
        servers.emplace_back([server] {
            if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
                char byte;
                DWORD got = 0;
                (void)::ReadFile(server, &byte, 1, &got, nullptr);
            }
            CloseHandle(server);
        });
    }
    wintest::Started started(Program("wmill.exe"), {"in.txt", pipeName, "d.txt"}, folder.path());
    const support::Result result = started.Finish();
    // Any instance still waiting for a client gets one that leaves at once.
    for (int instance = 0; instance < 2; ++instance) {
        const HANDLE client = CreateFileA(pipeName.c_str(), GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (client != INVALID_HANDLE_VALUE) {
            CloseHandle(client);
        }
    }
    for (std::thread& server : servers) {
        server.join();
    }
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(wintest::WithoutCarriageReturns(result.output),
              "Wordmill 0.01 Alpha\nWritten by the cyrtools developers\n\n"
              "Reading dictionary d.txt... done.\nTranslating in.txt to " +
                  pipeName + "... \nCan't write " + pipeName + "\n");
    EXPECT_EQ(result.errors,
              "wmill: cannot write \"" + pipeName + "\": broken pipe (its reader has gone)\r\n");
}

}  // namespace
