// The texcopy binary in fresh temporary folders: "output.tex" byte for byte, reports and
// exit codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "dos/dos.h"
#include "dos/textfile.h"
#include "program_runner.h"
#include "texcopy/texcopy.h"

namespace texcopy {
namespace {

using dos::testing::ReadFile;
using dos::testing::RunResult;
using dos::testing::TemporaryFolder;
using dos::testing::WriteFile;
namespace fs = std::filesystem;

const std::string kProgram = TEXCOPY_BINARY;

// The letters repeat after 26, so the last letter of a cut line shows where the cut fell: the
// 100th character has index 99, and 99 % 26 = 21 gives 'v'; one character too many would end in
// 'w'.
std::string Chars(std::size_t count, char first = 'a') {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += static_cast<char>(first + i % 26);
    }
    return text;
}

TEST(TexcopyProgram, CopiesLinesCutTo100) {
    struct Case {
        const char* what;
        std::string input;
        std::string output;
    };
    // A lone LF does not end a line, so this is a single line of 6 + 7 + 120 + 1 = 134 characters.
    // The cut at 100 keeps both words with their LFs, 13 characters, and 87 of the letters.
    const std::string lfLines = "first\nsecond\n" + Chars(120) + "\n";
    // A CR ends a line with or without an LF after it, and a copied line gets CR LF. So "a\r\r\nb"
    // holds three lines: "a", an empty one, and "b", which gains the end it lacked. Ctrl-Z ends
    // the input even inside a line: "tw" is still written, what follows is not.
    const Case cases[] = {
        {"empty input", "", ""},
        {"99 characters", Chars(99) + "\r\n", Chars(99) + "\r\n"},
        {"100 characters", Chars(100) + "\r\n", Chars(100) + "\r\n"},
        {"101 characters", Chars(101) + "\r\nnext\r\n", Chars(100) + "\r\nnext\r\n"},
        {"empty line", "\r\n", "\r\n"},
        {"lone CR", "a\rb\r", "a\r\nb\r\n"},
        {"CR LF is one line end", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"CR CR LF is two", "a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"LF-only lines are one line", lfLines, lfLines.substr(0, 100) + "\r\n"},
        {"Ctrl-Z inside a line", "one\r\ntw\x1ao\r\nthree\r\n", "one\r\ntw\r\n"},
        {"Ctrl-Z at the start",
         "\x1a"
         "text\r\n",
         ""},
        {"last line without its end", "one\r\ntwo", "one\r\ntwo\r\n"},
        {"other bytes pass unchanged", std::string("\t\x01\x7f\x80\xe0\xff \\x\r\n", 11),
         std::string("\t\x01\x7f\x80\xe0\xff \\x\r\n", 11)},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        WriteFile(folder / "in.txt", c.input);
        RunResult result = dos::testing::Run(kProgram, {"in.txt"}, folder.path());
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        EXPECT_EQ(ReadFile(folder / "output.tex"), c.output) << c.what;
        EXPECT_EQ(ReadFile(folder / "in.txt"), c.input) << c.what;
    }
}

// The old output.tex has 28 bytes and the new text 5, so writing over the file without emptying it
// first would leave an old tail that the comparison shows.
TEST(TexcopyProgram, OnlyTheFirstArgumentCounts) {
    TemporaryFolder folder;
    WriteFile(folder / "one.txt", "one\r\n");
    WriteFile(folder / "two.txt", "two\r\n");
    WriteFile(folder / "output.tex", "old content that is longer\r\n");
    RunResult result = dos::testing::Run(kProgram, {"one.txt", "two.txt"}, folder.path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFile(folder / "output.tex"), "one\r\n");
}

// The line of 105 letters loses five. Ctrl-Z stops the copy inside the third line: "end" is
// written with a CR LF of its own, and "more" does not reach output.tex.
TEST(TexcopyProgram, NoArgumentCopiesStandardInputUpToCtrlZ) {
    TemporaryFolder folder;
    RunResult result = dos::testing::Run(kProgram, {}, folder.path(),
                                         "typed\r\n" + Chars(105) +
                                             "\r\nend\x1a"
                                             "more\r\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFile(folder / "output.tex"), "typed\r\n" + Chars(100) + "\r\nend\r\n");
}

TEST(TexcopyProgram, FailuresReportTheDosNumber) {
    struct Case {
        const char* what;
        void (*arrange)(const TemporaryFolder&);
        std::string argument;
        int number;
        dos::Location location;
    };
    // The two full-disk rows differ in where the error is met. "x" and its line end stay in the
    // output buffer until the file is closed, hence kCloseOutput; a text of two buffers or more
    // has to go out during the copy, hence kWriteLine.
    const Case cases[] = {
        {"missing input", [](const TemporaryFolder&) {}, "missing.txt", 2, site::kOpenInput},
        {"missing input, output.tex kept",
         [](const TemporaryFolder& folder) { WriteFile(folder / "output.tex", "kept\r\n"); },
         "missing.txt", 2, site::kOpenInput},
        {"missing folder", [](const TemporaryFolder&) {}, "nodir/in.txt", 3, site::kOpenInput},
        {"output.tex a folder",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "in.txt", "x\r\n");
             fs::create_directory(folder / "output.tex");
         },
         "in.txt", 5, site::kCreateOutput},
        {"output.tex on a full disk",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "in.txt", "x\r\n");
             fs::create_symlink("/dev/full", folder / "output.tex");
         },
         "in.txt", 101, site::kCloseOutput},
        {"long copy onto a full disk",
         [](const TemporaryFolder& folder) {
             std::string lines;
             while (lines.size() < 2 * dos::kTextBufferSize) {
                 lines += Chars(80) + "\r\n";
             }
             WriteFile(folder / "in.txt", lines);
             fs::create_symlink("/dev/full", folder / "output.tex");
         },
         "in.txt", 101, site::kWriteLine},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        bool outputBefore = fs::exists(fs::symlink_status(folder / "output.tex"));
        // Only a regular file is read here: a folder has no text, and /dev/full, reached through
        // the link, would give zero bytes without end.
        std::string contentBefore =
            fs::is_regular_file(folder / "output.tex") ? ReadFile(folder / "output.tex") : "";
        RunResult result = dos::testing::Run(kProgram, {c.argument}, folder.path());
        EXPECT_EQ(result.exitCode, c.number) << c.what;
        EXPECT_EQ(result.output, dos::FormatRuntimeError(c.number, c.location)) << c.what;
        // The input is opened before output.tex is created, so a failure at this site must neither
        // create the output nor empty one that was there.
        if (c.location.offset == site::kOpenInput.offset) {
            EXPECT_EQ(fs::exists(folder / "output.tex"), outputBefore) << c.what;
            if (outputBefore) {
                EXPECT_EQ(ReadFile(folder / "output.tex"), contentBefore) << c.what;
            }
        }
    }
}

TEST(TexcopyProgram, RefusesToCopyOutputTexOntoItself) {
    const std::string content = "precious\r\n";
    for (bool fromStandardInput : {false, true}) {
        TemporaryFolder folder;
        WriteFile(folder / "output.tex", content);
        RunResult result;
        if (fromStandardInput) {
            // texcopy < output.tex
            std::string command = "cd " + folder.path().string() + " && " + kProgram +
                                  " < output.tex > said.txt; echo $? > code.txt";
            // The status returned is that of the last command, echo, so zero says nothing about
            // texcopy; its own exit code comes back through code.txt.
            ASSERT_EQ(std::system(command.c_str()), 0);
            result.exitCode = std::stoi(ReadFile(folder / "code.txt"));
            result.output = ReadFile(folder / "said.txt");
        } else {
            result = dos::testing::Run(kProgram, {"output.tex"}, folder.path());
        }
        EXPECT_EQ(result.exitCode, kRefusedExitCode) << fromStandardInput;
        EXPECT_EQ(result.output, kSameFileMessage) << fromStandardInput;
        EXPECT_EQ(ReadFile(folder / "output.tex"), content) << fromStandardInput;
    }
}

TEST(TexcopyProgram, CtrlCWhileReadingAPipeEndsWith255) {
    TemporaryFolder folder;
    dos::testing::Started started = dos::testing::Start(kProgram, {}, folder.path());
    ASSERT_EQ(::write(started.input, "line\r\n", 6), 6);
    // output.tex appears after main has installed the break handler, so waiting for it keeps the
    // signal from arriving too early and killing the process. The wait gives up after 500 * 10 ms
    // = 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(folder / "output.tex"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Nothing seen from outside tells when the program blocks in its next read, hence a fixed
    // pause. The pipe is still open, so it waits there for more input.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(::kill(started.pid, SIGINT), 0);
    RunResult result = dos::testing::Finish(started);
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace texcopy
