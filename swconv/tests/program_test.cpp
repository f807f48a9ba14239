// The swconv binary in fresh temporary folders: output files byte for byte, reports and exit
// codes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "program_runner.h"
#include "swconv/swconv.h"

namespace swconv {
namespace {

using dos::testing::ReadFile;
using dos::testing::RunResult;
using dos::testing::TemporaryFolder;
using dos::testing::WriteFile;
namespace fs = std::filesystem;

// Starts the real binary as a process of its own and judges it from outside, by exit code,
// captured output and the files left behind. Each run gets a new temporary folder, which the test
// or a case's arrange function fills first. Where nothing may be created, the names in the folder
// are listed before the run and compared afterwards. The Ctrl-C test starts and finishes the
// process in two steps, because it has to act while the program is still running.
const std::string kProgram = SWCONV_BINARY;

RunResult Swconv(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
    return dos::testing::Run(kProgram, arguments, folder.path());
}

// Formats with dos::FormatRuntimeError, so the tests pin down the number and the location, not the
// wording around them.
std::string Report(int number, dos::Location location) {
    return dos::FormatRuntimeError(number, location);
}

// Everything in the folder, by name.
std::vector<std::string> Names(const TemporaryFolder& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order; sorting lets two lists be compared directly.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SwconvProgram, ConvertsByteForByte) {
    TemporaryFolder folder;
    const std::string marker(kMarker);
    // "Привет, мир!" with a marker, a line of 300 letters, a lone LF, Ё, a box sign, and a
    // last line without its end; after the Ctrl-Z nothing counts.
    const std::string input = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!" + marker + "\r\n" +
                              std::string(300, '\xA0') + "\r\n" + "a\nb\r" + "\xF0\xB3\r\n" +
                              "end\x1a" + "after\r\n";
    const std::string a = "\\UNICODE{0x430}";
    // The 255 limit counts input characters, not output: of the 300 letters 255 remain, which make
    // 255 * 15 = 3825 characters. The lone LF stays inside its line, while the lone CR after "b"
    // ends one and comes out as CR LF. "end", cut off by the Ctrl-Z, still gets a line end.
    const std::string expected =
        "\\UNICODE{0x41f}\\UNICODE{0x440}\\UNICODE{0x438}\\UNICODE{0x432}\\UNICODE{0x435}"
        "\\UNICODE{0x442}, \\UNICODE{0x43c}\\UNICODE{0x438}\\UNICODE{0x440}!\r\n" +
        [&] {
            std::string line;
            for (int i = 0; i < 255; ++i) {
                line += a;
            }
            return line;
        }() +
        "\r\na\nb\r\n\xF0\xB3\r\nend\r\n";
    WriteFile(folder / "TEXT.TXT", input);
    RunResult result = Swconv(folder, {"TEXT.TXT"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");  // not a terminal: nothing drawn
    EXPECT_EQ(ReadFile(folder / "TEXTsw.TXT"), expected);
    EXPECT_EQ(ReadFile(folder / "TEXT.TXT"), input);
}

TEST(SwconvProgram, NamesTheOutputFromTheFirstArgument) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;   // file created with "x"
        std::string output;  // the file that should appear
    };
    // At most six characters before the first dot are kept, then "sw" and the rest from that dot
    // on: DOCUMENT.TXT keeps DOCUME, and A.B.C keeps only A, so .B.C follows the "sw". README has
    // exactly six and loses nothing.
    const Case cases[] = {
        {{"DOCUMENT.TXT"}, "DOCUMENT.TXT", "DOCUMEsw.TXT"},
        {{"A.B.C"}, "A.B.C", "Asw.B.C"},
        {{"README"}, "README", "READMEsw"},
        {{"LONGNAME"}, "LONGNAME", "LONGNAsw"},
        {{"a b.txt"}, "a", "asw"},  // no quoting: the argument is "a"
        {{"FIRST.TXT", "SECOND.TXT"}, "FIRST.TXT", "FIRSTsw.TXT"},
        {{"", " ", "\tX.TXT"}, "X.TXT", "Xsw.TXT"},  // blanks before the first argument
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        WriteFile(folder / c.input, "x");
        RunResult result = Swconv(folder, c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.input;
        EXPECT_EQ(result.output, "") << c.input;
        std::vector<std::string> expected = {c.input, c.output};
        std::sort(expected.begin(), expected.end());
        // An exact match of the whole folder also shows that a second argument gave no output of
        // its own.
        EXPECT_EQ(Names(folder), expected) << c.input;
        EXPECT_EQ(ReadFile(folder / c.output), "x\r\n") << c.input;
    }
}

TEST(SwconvProgram, FailuresReportTheDosNumber) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can't capture anything; each one
        // spells out its own file contents.
        void (*arrange)(const TemporaryFolder&);
        std::string argument;
        int number;
        dos::Location location;
    };
    const Case cases[] = {
        {"missing input", [](const TemporaryFolder&) {}, "MISSING.TXT", 2, site::kOpenInput},
        {"missing folder", [](const TemporaryFolder&) {}, "NODIR/A.TXT", 3, site::kOpenInput},
        {"input a folder",
         [](const TemporaryFolder& folder) { fs::create_directory(folder / "DIR.TXT"); }, "DIR.TXT",
         5, site::kOpenInput},
        {"output an existing folder",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "abc\r\n");
             fs::create_directory(folder / "Asw.TXT");
         },
         "A.TXT", 5, site::kCreateOutput},
        {"output on a full disk",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "abc\r\n");
             // On Linux /dev/full can be opened but refuses every write. These few bytes wait in
             // the text buffer, so the error first shows when closing flushes it.
             fs::create_symlink("/dev/full", folder / "Asw.TXT");
         },
         "A.TXT", 101, site::kCloseOutput},
        {"long output on a full disk",
         [](const TemporaryFolder& folder) {
             std::string lines;
             // Here the input alone is at least as long as the text buffer, and each letter grows
             // to 15 characters, so the buffer has to be written out while lines are still being
             // converted.
             while (lines.size() < dos::kTextBufferSize) {
                 lines += std::string(100, '\xAE') + "\r\n";
             }
             WriteFile(folder / "A.TXT", lines);
             fs::create_symlink("/dev/full", folder / "Asw.TXT");
         },
         "A.TXT", 101, site::kConvertLine},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        std::vector<std::string> before = Names(folder);
        RunResult result = Swconv(folder, {c.argument});
        EXPECT_EQ(result.exitCode, c.number) << c.what;
        EXPECT_EQ(result.output, Report(c.number, c.location)) << c.what;
        // Up to this site no output has been opened, so the folder must list the same names as
        // before the run. Later sites are left out of the check.
        if (c.location.offset <= site::kCreateOutput.offset) {
            EXPECT_EQ(Names(folder), before) << c.what << ": nothing created";
        }
    }
}

TEST(SwconvProgram, NoArgumentGivesUsage) {
    TemporaryFolder folder;
    RunResult result = Swconv(folder, {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, kUsage);
    EXPECT_TRUE(Names(folder).empty());
}

TEST(SwconvProgram, RefusesAnOutputThatIsTheInput) {
    struct Case {
        const char* what;
        std::string argument;
        void (*arrange)(const TemporaryFolder&);
    };
    // Every regular file that a case sets up must hold exactly these bytes, because the loop below
    // compares them all with this one value.
    const std::string content = "\x80\xA0\r\n";
    // The first name leads to itself: the six characters DOCUME are kept, "sw" is added and .TXT
    // follows, which gives DOCUMEsw.TXT again.
    const Case cases[] = {
        {"earlier output again", "DOCUMEsw.TXT",
         [](const TemporaryFolder& folder) { WriteFile(folder / "DOCUMEsw.TXT", "\x80\xA0\r\n"); }},
        {"other spelling through a folder link", "sub/../DOCsw.TXT",
         [](const TemporaryFolder& folder) {
             // The derived name sub/sw../DOCsw.TXT leads back to the input through the link
             // sub/sw.. to the folder above.
             fs::create_directory(folder / "sub");
             fs::create_directory_symlink("..", folder / "sub" / "sw..");
             WriteFile(folder / "DOCsw.TXT", "\x80\xA0\r\n");
         }},
        {"symlink to the input", "A.TXT",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "\x80\xA0\r\n");
             fs::create_symlink("A.TXT", folder / "Asw.TXT");
         }},
        {"hard link to the input", "A.TXT",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "\x80\xA0\r\n");
             // A hard link is a second name with no path to resolve, so comparing resolved names
             // would not reveal that both are one file.
             fs::create_hard_link(folder / "A.TXT", folder / "Asw.TXT");
         }},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        std::vector<std::string> before = Names(folder);
        RunResult result = Swconv(folder, {c.argument});
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.output, "swconv: the output file " + DeriveOutputName(c.argument) +
                                     " would be the input file itself; nothing converted.\r\n")
            << c.what;
        EXPECT_EQ(Names(folder), before) << c.what;
        for (const std::string& name : before) {
            // This follows symbolic links, so a link to the input is read and compared too, while
            // folders are passed over.
            if (fs::is_regular_file(folder / name)) {
                EXPECT_EQ(ReadFile(folder / name), content) << c.what << ": " << name;
            }
        }
    }
}

TEST(SwconvProgram, CtrlCEndsTheRunWithoutReport) {
    TemporaryFolder folder;
    ASSERT_EQ(::mkfifo((folder / "PIPE.TXT").c_str(), 0600), 0);
    dos::testing::Started started = dos::testing::Start(kProgram, {"PIPE.TXT"}, folder.path());
    // The input is a named pipe that the test fills slowly: the run waits in a read.
    // Opening the writing end succeeds once the run has opened the reading end; a run that
    // never gets there fails the test instead of hanging it.
    int pipe = -1;
    for (int i = 0; i < 1000 && pipe < 0; ++i) {
        // Without O_NONBLOCK this open would block until a reader comes; with it the call fails at
        // once and is tried again, for about ten seconds in all.
        pipe = ::open((folder / "PIPE.TXT").c_str(), O_WRONLY | O_NONBLOCK);
        if (pipe < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (pipe < 0) {
        ::kill(started.pid, SIGKILL);
        // Finish is still needed after the kill, to collect the ended process before the test
        // gives up.
        dos::testing::Finish(started);
        FAIL() << "swconv never opened its input";
    }
    ASSERT_EQ(::write(pipe, "line\r\n", 6), 6);
    // Wait until the output exists: the run is in its line loop by then.
    for (int i = 0; i < 500 && !fs::exists(folder / "PIPEsw.TXT"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The output file appears shortly before the run gets back to reading; the pause gives it time
    // to use up the one line and wait for more.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The writing end is still open here. Closing it first would give the run an end of file, and
    // it could finish normally before the signal arrives.
    ASSERT_EQ(::kill(started.pid, SIGINT), 0);
    RunResult result = dos::testing::Finish(started);
    ::close(pipe);
    // Exit code 255 together with signal 0 means that the program ended itself on Ctrl-C and was
    // not killed by the signal.
    EXPECT_EQ(result.exitCode, 255);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace swconv
