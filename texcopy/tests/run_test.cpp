// The copier's run on an in-memory DOS: every check site and its report.
#include <gtest/gtest.h>

#include <string>

#include "dos/memory.h"
#include "dos/textfile.h"
#include "texcopy/texcopy.h"

namespace texcopy {
namespace {

const std::string kOutput(kOutputName);

TEST(Run, CopiesAndClearsTheScreen) {
    dos::MemoryDos memory;
    // The three lines end in CR LF, a lone CR and a lone LF, and the output must end each in CR
    // LF. The byte 0x1A ends the text, so "d" is not copied. It is a literal of its own because
    // "d" is a hex digit and would be read as part of the escape.
    memory.files.File("in.txt") = "a\r\n" + std::string(150, 'b') + "\rc\n" + "\x1a" + "d";
    EXPECT_EQ(texcopy::Run(memory.dos, "in.txt"), 0);
    EXPECT_EQ(memory.files.File(kOutput), "a\r\n" + std::string(100, 'b') + "\r\nc\r\n");
    // Nothing goes to standard output here: the summary is written only when the screen is a
    // terminal, and this one is not.
    EXPECT_EQ(memory.output.text, "");
    EXPECT_EQ(memory.screen.clears, 1);
    // Both the input and the output must have been closed by the run itself.
    EXPECT_EQ(memory.files.OpenHandles(), 0u);
}

TEST(Run, NoArgumentReadsStandardInput) {
    dos::MemoryDos memory;
    memory.files.standardInput =
        "typed\r\nlines\r\n\x1a"
        "after";
    // Each of the two lines is 5 letters and CR LF, 7 bytes, so one read gives exactly one line
    // and the 0x1A comes only with the third read.
    memory.files.readChunk = 7;  // as a keyboard gives it, a line at a time
    // An empty name makes Run take the standard input handle instead of opening a file.
    EXPECT_EQ(texcopy::Run(memory.dos, ""), 0);
    EXPECT_EQ(memory.files.File(kOutput), "typed\r\nlines\r\n");
}

// Lines end at CR LF, CR or LF, and UTF-8 lines are cut at 100 characters, never inside one.
TEST(Run, CopiesEveryLineEndAndUtf8ByCharacters) {
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        // The whole of standard error, compared exactly; empty when the input was not read as
        // UTF-8 and no line was cut.
        std::string errors;
    };
    // The UTF-8 line comes before the warning of cut lines, so the cases with both expect them
    // joined in this order.
    const std::string readAsUtf8 = "texcopy: the input was read as UTF-8 text.\r\n";
    const std::string cut =
        "texcopy: warning: 1 line was longer than 100 characters and was cut "
        "to 100.\r\n";
    auto times = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += piece;
        }
        return text;
    };
    // Two bytes and three bytes long, so that a limit counted in bytes would give other results
    // than one counted in characters.
    const std::string ya = "\xD1\x8F";        // я
    const std::string dash = "\xE2\x80\x94";  // —
    // A last line without an end is still written with CR LF. Bytes 0xEF in a row are not UTF-8,
    // so that input is cut by bytes. In the dash case "a" and 99 dashes make 100 characters in 298
    // bytes. In the last case the line of x is a whole buffer long, which puts 0xFF beyond the
    // first buffer, after the encoding has been settled; the byte is counted and copied, and the x
    // line is the one that is cut.
    const Case cases[] = {
        {"Unix lines", "a\nb\n\nc", "a\r\nb\r\n\r\nc\r\n", ""},
        {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb\r\n", ""},
        {"code page 866 cut at 100 bytes", times("\xEF", 150) + "\r\n", times("\xEF", 100) + "\r\n",
         cut},
        {"UTF-8 letters cut at 100 characters", times(ya, 150) + "\n", times(ya, 100) + "\r\n",
         readAsUtf8 + cut},
        {"UTF-8 line of exactly 100 characters", times(ya, 100) + "\n", times(ya, 100) + "\r\n",
         readAsUtf8},
        {"a cut never splits a character", "a" + times(dash, 120) + "\r\n",
         "a" + times(dash, 99) + "\r\n", readAsUtf8 + cut},
        {"byte order mark dropped", "\xEF\xBB\xBF" + ya + "\r\n", ya + "\r\n", readAsUtf8},
        {"a byte that is not UTF-8 further on is copied",
         ya + "\r\n" + std::string(dos::kTextBufferSize, 'x') + "\r\n\xFF" + ya + "\r\n",
         ya + "\r\n" + std::string(100, 'x') + "\r\n\xFF" + ya + "\r\n",
         "texcopy: the input was read as UTF-8 text; 1 byte was not UTF-8 and was copied "
         "unchanged.\r\n" +
             cut},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        memory.files.File("in.txt") = c.input;
        EXPECT_EQ(texcopy::Run(memory.dos, "in.txt"), 0) << c.what;
        EXPECT_EQ(memory.files.File(kOutput), c.output) << c.what;
        EXPECT_EQ(memory.errors.text, c.errors) << c.what;
    }
}

TEST(Run, EveryCheckSiteReportsItsLocation) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below can capture nothing; they reach kOutput
        // because it is at namespace scope.
        void (*arrange)(dos::MemoryDos&);
        // Both the exit code of the run and the number in the run-time error report.
        int number;
        dos::Site site;
        // Tells a failure met before the output was created from one met after it.
        bool outputCreated;
        std::string errorLine;  // standard error, without its CR LF
    };
    // The cases follow the order of the checks in Run. The first arranges nothing, so in.txt does
    // not exist.
    const Case cases[] = {
        {"input missing", [](dos::MemoryDos&) {}, 2, site::kOpenInput, false,
         "texcopy: cannot open \"in.txt\": no such file (error 2)"},
        {"no free handle",
         [](dos::MemoryDos& memory) { memory.files.FaultsOf("in.txt").openError = 4; }, 4,
         site::kOpenInput, false, "texcopy: cannot open \"in.txt\": too many open files (error 4)"},
        {"output read-only",
         [](dos::MemoryDos& memory) {
             memory.files.File("in.txt") = "x\r\n";
             memory.files.FaultsOf(kOutput).openError = 5;
         },
         5, site::kCreateOutput, false,
         "texcopy: cannot create \"output.tex\": access denied (error 5)"},
        {"end test read fails",
         [](dos::MemoryDos& memory) {
             memory.files.File("in.txt") = "x\r\n";
             // ReadEncoding gives back no status, so a failure of the very first read is reported
             // by the first end test of the line loop.
             memory.files.FaultsOf("in.txt").readError = 162;
         },
         162, site::kEndTest, true, "texcopy: cannot read \"in.txt\": general failure (error 162)"},
        {"read fails inside a line",
         [](dos::MemoryDos& memory) {
             memory.files.File("in.txt") = std::string(dos::kTextBufferSize + 50, 'x');
             memory.files.FaultsOf("in.txt").readError = 152;
             // Some text has to arrive before the error, or the end test would meet it as in the
             // case above. Here the end test passes, there is no whole line to take in one piece,
             // and the read in CopyLine fails.
             memory.files.FaultsOf("in.txt").readLimit = 10;
         },
         152, site::kReadLine, true,
         "texcopy: cannot read \"in.txt\": drive not ready (error 152)"},
        {"disk full while copying",
         [](dos::MemoryDos& memory) {
             std::string lines;
             // Lines of 100 bytes, filling the output buffer more than once, so the disk is
             // written to during the loop. A short file would meet the full disk only at the
             // flush.
             while (lines.size() < 2 * dos::kTextBufferSize) {
                 lines += std::string(98, 'y') + "\r\n";
             }
             memory.files.File("in.txt") = lines;
             memory.files.FaultsOf(kOutput).space = 1000;
         },
         101, site::kWriteLine, true,
         "texcopy: cannot write \"output.tex\": the disk is full (error 101)"},
        // A cut line writes less than it reads, so the lines after it no longer fill the output
        // buffer in step with the input's: the full disk is met inside the write of a run of
        // whole lines taken in one piece, not in the write of a single line.
        {"disk full in a run of whole lines after a long line",
         [](dos::MemoryDos& memory) {
             // This line takes 1002 bytes of input and gives 102 of output, so the output runs 900
             // bytes behind.
             std::string lines = std::string(1000, 'z') + "\r\n";
             while (lines.size() < 3 * dos::kTextBufferSize) {
                 lines += std::string(98, 'y') + "\r\n";
             }
             memory.files.File("in.txt") = lines;
             memory.files.FaultsOf(kOutput).space = 1000;
         },
         101, site::kWriteLine, true,
         "texcopy: cannot write \"output.tex\": the disk is full (error 101)"},
        {"input close fails",
         [](dos::MemoryDos& memory) {
             memory.files.File("in.txt") = "x\r\n";
             memory.files.FaultsOf("in.txt").closeError = 162;
         },
         162, site::kCloseInput, true,
         "texcopy: cannot close \"in.txt\": general failure (error 162)"},
        {"disk full at the last write",
         [](dos::MemoryDos& memory) {
             memory.files.File("in.txt") = "x\r\n";
             // The 3 bytes of "x" and CR LF wait in the output buffer through the loop, so the
             // full disk is first met by Flush.
             memory.files.FaultsOf(kOutput).space = 1;
         },
         101, site::kFlushOutput, true,
         "texcopy: cannot write \"output.tex\": the disk is full (error 101)"},
        {"output close fails",
         [](dos::MemoryDos& memory) {
             memory.files.File("in.txt") = "x\r\n";
             // The flush and the close share one location in the run-time report; only the line on
             // standard error, "write" or "close", tells them apart.
             memory.files.FaultsOf(kOutput).closeError = 150;
         },
         150, site::kCloseOutput, true,
         "texcopy: cannot close \"output.tex\": write-protected (error 150)"},
        {"screen clear fails",
         [](dos::MemoryDos& memory) {
             memory.files.File("in.txt") = "x\r\n";
             memory.screen.failAfter = 0;
         },
         162, site::kClearScreen, true,
         "texcopy: cannot draw on the screen: general failure (error 162)"},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        c.arrange(memory);
        EXPECT_EQ(texcopy::Run(memory.dos, "in.txt"), c.number) << c.what;
        EXPECT_EQ(memory.output.text, dos::FormatRuntimeError(c.number, c.site.location)) << c.what;
        EXPECT_EQ(memory.errors.text, c.errorLine + "\r\n") << c.what;
        EXPECT_EQ(memory.files.Exists(kOutput), c.outputCreated) << c.what;
        // The clear is the last check, so a failure at an earlier one never reaches it, and in the
        // last case the clear itself fails.
        EXPECT_EQ(memory.screen.clears, 0) << c.what;
    }
}

TEST(Run, DiskFullKeepsWhatHadGoneOut) {
    dos::MemoryDos memory;
    std::string lines;
    while (lines.size() < 3 * dos::kTextBufferSize) {
        // Short lines that already end in CR LF are copied unchanged, so the output can be
        // compared with a prefix of the input.
        lines += "0123456789\r\n";
    }
    memory.files.File("in.txt") = lines;
    memory.files.FaultsOf(kOutput).space = dos::kTextBufferSize + 5;
    EXPECT_EQ(texcopy::Run(memory.dos, "in.txt"), 101);
    // One whole buffer went out, then five bytes of the next before the disk was full.
    EXPECT_EQ(memory.files.File(kOutput), lines.substr(0, dos::kTextBufferSize + 5));
}

TEST(Run, RefusesToCopyOutputTexOntoItself) {
    dos::MemoryDos memory;
    memory.files.File("in.txt") = "keep\r\n";
    // Both names now stand for one file. Run must notice this before Create, which would empty the
    // file.
    memory.files.Link(kOutput, "in.txt");
    EXPECT_EQ(texcopy::Run(memory.dos, "in.txt"), kRefusedExitCode);
    EXPECT_EQ(memory.output.text, kSameFileMessage);
    EXPECT_EQ(memory.files.File("in.txt"), "keep\r\n");
    EXPECT_EQ(memory.screen.clears, 0);
}

// On a terminal the run's screen (its one clear) is drawn aside, and the user's screen comes
// back with the line that says what was written: every line of output.tex counted, those
// copied in one piece and those cut or given other line ends alike. Not on a terminal, no such
// line is written (the other tests).
TEST(Terminal, TheUsersScreenComesBackWithTheSummary) {
    std::string many;
    for (int line = 0; line < 5000; ++line) {
        many += line % 7 == 0 ? std::string(120, 'x') + "\n" : "line\r\n";
    }
    // The expected counts are 0, 1, 3, 2 and 5000: text after 0x1A is not counted, a last line
    // without an end is.
    const std::string cases[] = {
        "",
        "one\r\n",
        "a\r\n" + std::string(150, 'b') +
            "\rc\n\x1a"
            "d",
        "\xD0\x96\xD0\xB8\r\nlast without end",
        many,
    };
    for (const std::string& input : cases) {
        dos::MemoryDos memory;
        ASSERT_TRUE(memory.screen.Write("$ texcopy in.txt").ok());
        memory.screen.terminal = true;
        memory.files.File("in.txt") = input;
        const std::string what = input.substr(0, 20);
        EXPECT_EQ(texcopy::Run(memory.dos, "in.txt"), 0) << what;
        const std::string& copied = memory.files.File(kOutput);
        // Counted from the file that was written, not from the input, so the summary is held to
        // what is really in output.tex.
        std::size_t lines = 0;
        for (std::size_t at = copied.find("\r\n"); at != std::string::npos;
             at = copied.find("\r\n", at + 2)) {
            ++lines;
        }
        EXPECT_EQ(memory.output.text, "texcopy: wrote \"output.tex\", " + std::to_string(lines) +
                                          (lines == 1 ? " line.\r\n" : " lines.\r\n"))
            << what;
        EXPECT_EQ(memory.screen.clears, 1) << what;
        EXPECT_EQ(memory.screen.leaves, 1) << what;
        EXPECT_EQ(memory.screen.At(1, 1, 16), "$ texcopy in.txt") << what;
    }
}

// The end of the screen on a terminal is one check: a failure to give the user's screen back
// or to write the summary is reported at the clear's site.
TEST(Terminal, TheEndOfTheScreenIsOneCheck) {
    struct Case {
        const char* what;
        void (*arrange)(dos::MemoryDos&);
        int number;
    };
    // The clear is the first screen operation to fail and giving the screen back the second, hence
    // 0 and 1. The summary is the first text that a successful copy sends to standard output, so a
    // broken pipe shows only there.
    const Case cases[] = {
        {"the clear", [](dos::MemoryDos& memory) { memory.screen.failAfter = 0; }, 162},
        {"the user's screen back", [](dos::MemoryDos& memory) { memory.screen.failAfter = 1; },
         162},
        {"the summary", [](dos::MemoryDos& memory) { memory.output.failWith = dos::kBrokenPipe; },
         109},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        memory.screen.terminal = true;
        memory.files.File("in.txt") = "one\r\n";
        c.arrange(memory);
        EXPECT_EQ(texcopy::Run(memory.dos, "in.txt"), c.number) << c.what;
        // Only the beginning is compared, since the reason after it differs between the cases.
        // Standard output is not checked: in the last case it is what fails.
        EXPECT_EQ(memory.errors.text.rfind("texcopy: cannot draw on the screen: ", 0), 0u)
            << c.what << ": " << memory.errors.text;
        // Even when the end of the screen fails, the terminal must not be left on the screen drawn
        // aside.
        EXPECT_FALSE(memory.screen.aside()) << c.what;
        // The output was flushed and closed before the screen was touched, so the copy is complete
        // in spite of the error code.
        EXPECT_EQ(memory.files.File(kOutput), "one\r\n") << c.what;
    }
}

}  // namespace
}  // namespace texcopy
