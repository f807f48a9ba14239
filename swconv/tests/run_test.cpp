// The run on an in-memory DOS: files, screen, reports and exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dos/memory.h"
#include "swconv/swconv.h"

namespace swconv {
namespace {

// Builds the text a failed run leaves on standard output. Only the site's location goes into it;
// the site's action shows up in the line on standard error, so the tests compare the two streams
// separately.
std::string Report(int number, const dos::Site& site) {
    return dos::FormatRuntimeError(number, site.location);
}

// Each row gets a fresh in-memory system, so no file, handle or screen state passes from one row
// to the next. A run of TEXT.TXT must leave the input unchanged, put the result in TEXTsw.TXT and
// return 0.
TEST(Run, ConvertsTheFileAndClearsTheScreen) {
    struct Case {
        const char* what;
        std::string input;
        std::string output;
    };
    const std::string marker(kMarker);
    // The rows fix the line rules. CR LF is one line end, but a lone CR or LF is one too, so LF CR
    // gives an extra empty line. A last line without an end gets CR LF, yet an empty file stays
    // empty. Of 300 characters the first 255 are kept and the other 45 dropped, not moved to a new
    // line. The Ctrl-Z literal is split because "\x1acd" would be read as one long hex escape.
    const Case cases[] = {
        {"empty input", "", ""},
        {"only CR LF", "\r\n", "\r\n"},
        {"letters and ASCII", "\x8F\xE0\xA8\xA2\xA5\xE2, world!\r\n",
         "\\UNICODE{0x41f}\\UNICODE{0x440}\\UNICODE{0x438}\\UNICODE{0x432}\\UNICODE{0x435}"
         "\\UNICODE{0x442}, world!\r\n"},
        {"marker dropped", "a" + marker + "b\r\n", "ab\r\n"},
        {"last line without end", "x\r\ny", "x\r\ny\r\n"},
        {"Ctrl-Z ends the text",
         "x\r\nab\x1a"
         "cd\r\nef\r\n",
         "x\r\nab\r\n"},
        {"lone CR and lone LF", "a\rb\nc\r\n", "a\r\nb\r\nc\r\n"},
        {"Unix lines", "a\nb\n\nc", "a\r\nb\r\n\r\nc\r\n"},
        {"LF CR is two line ends", "a\n\rb\r\n", "a\r\n\r\nb\r\n"},
        {"300 characters: 255 kept", std::string(300, 'z') + "\r\nnext\r\n",
         std::string(255, 'z') + "\r\nnext\r\n"},
        {"Yo and drawing signs", "\xF0\xF1\xB0\xDF\r\n",
         "\\UNICODE{0x401}\\UNICODE{0x451}\\UNICODE{0x2591}\\UNICODE{0x2580}\r\n"},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        memory.files.File("TEXT.TXT") = c.input;
        EXPECT_EQ(swconv::Run(memory.dos, "TEXT.TXT"), 0) << c.what;
        EXPECT_EQ(memory.files.File("TEXTsw.TXT"), c.output) << c.what;
        EXPECT_EQ(memory.files.File("TEXT.TXT"), c.input) << c.what;
        EXPECT_EQ(memory.output.text, "") << c.what;
        // One clear opens the run and one closes it. The failure tests below expect 1 instead,
        // because a failed run stops before the closing clear.
        EXPECT_EQ(memory.screen.clears, 2) << c.what;
        EXPECT_TRUE(memory.screen.IsBlank()) << c.what;
        // A complete run must have closed both the input and the output by the time it returns.
        EXPECT_EQ(memory.files.OpenHandles(), 0u) << c.what;
    }
}

// A UTF-8 text is read as UTF-8: the same escapes as from code page 866, and the signs that
// code page 866 lacks; the closing lines on standard error tell how it was read.
TEST(Run, ReadsUtf8TextAsUtf8) {
    struct Case {
        const char* what;
        std::string input;
        std::string output;
        std::string errors;
    };
    const std::string readAsUtf8 = "swconv: the input was read as UTF-8 text.\r\n";
    // Five letters of two bytes each between six ASCII characters, 16 bytes in all. The whole
    // sequence must vanish while the letter right after it still becomes an escape.
    const std::string marker = "\\QTP{\xD0\xA2\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82}";  // in UTF-8
    const std::string ya = "\xD1\x8F";                                             // я
    // The limit of 255 counts characters. With its first z replaced by a two-byte letter, the long
    // line has 300 characters in 301 bytes, and the letter plus 254 z are kept; counting bytes
    // would keep only 253 z. In the mixed row the run of x is a whole buffer long, so the bytes E0
    // and FC lie beyond the first buffer's worth of input; they are read as code page 866 and
    // counted in the message.
    const Case cases[] = {
        {"letters", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n",
         "\\UNICODE{0x41f}\\UNICODE{0x440}\\UNICODE{0x438}\\UNICODE{0x432}\\UNICODE{0x435}"
         "\\UNICODE{0x442}\r\n",
         readAsUtf8},
        {"byte order mark dropped", "\xEF\xBB\xBFok \xD0\x90\r\n", "ok \\UNICODE{0x410}\r\n",
         readAsUtf8},
        {"byte order mark of an ASCII text", "\xEF\xBB\xBFok\r\n", "ok\r\n", readAsUtf8},
        {"signs beyond code page 866",
         "\xC2\xAB\xD0\x94\xD0\xB0\xC2\xBB \xE2\x80\x94 \xE2\x80\xA6 \xE2\x84\x96"
         "5\n",
         "\\UNICODE{0x0ab}\\UNICODE{0x414}\\UNICODE{0x430}\\UNICODE{0x0bb} \\UNICODE{0x2014} "
         "\\UNICODE{0x2026} \\UNICODE{0x2116}5\r\n",
         readAsUtf8},
        {"marker dropped as its characters", "a" + marker + "\xD0\xB4\n", "a\\UNICODE{0x434}\r\n",
         readAsUtf8},
        {"255 characters kept, not bytes", std::string(300, 'z').replace(0, 1, ya) + "\nnext\n",
         "\\UNICODE{0x44f}" + std::string(254, 'z') + "\r\nnext\r\n",
         readAsUtf8 +
             "swconv: warning: 1 line was longer than 255 characters and was cut to 255.\r\n"},
        {"a line of exactly 255 two-byte letters is whole",
         [&] {
             // 255 letters make 510 bytes but only 255 characters, so the line is exactly at the
             // limit and no warning about a cut may appear.
             std::string line;
             for (int i = 0; i < 255; ++i)
                 line += ya;
             return line + "\n";
         }(),
         [] {
             // Each letter grows to a 15-character escape, so this output line is 3825 characters
             // long. The limit applies to what is read, not to what is written.
             std::string line;
             for (int i = 0; i < 255; ++i)
                 line += "\\UNICODE{0x44f}";
             return line + "\r\n";
         }(),
         readAsUtf8},
        {"a byte that is not UTF-8 further on is code page 866",
         "\xD0\x90\n" + std::string(dos::kTextBufferSize, 'x') + "\n\xE0\xFC\n",
         "\\UNICODE{0x410}\r\n" + std::string(255, 'x') +
             "\r\n\\UNICODE{0x440}\\UNICODE{0x2116}\r\n",
         "swconv: the input was read as UTF-8 text; 2 bytes were not UTF-8 and were read as code "
         "page 866.\r\n"
         "swconv: warning: 1 line was longer than 255 characters and was cut to 255.\r\n"},
        {"code page 866 stays code page 866",
         "\x8F\xE0\xA8\xA2\xA5\xE2 \xFC"
         "5\r\n",
         "\\UNICODE{0x41f}\\UNICODE{0x440}\\UNICODE{0x438}\\UNICODE{0x432}\\UNICODE{0x435}"
         "\\UNICODE{0x442} \\UNICODE{0x2116}5\r\n",
         ""},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        memory.files.File("TEXT.TXT") = c.input;
        EXPECT_EQ(swconv::Run(memory.dos, "TEXT.TXT"), 0) << c.what;
        EXPECT_EQ(memory.files.File("TEXTsw.TXT"), c.output) << c.what;
        // The comparison is exact, so it also fixes the order: the line about UTF-8 comes before
        // the warning about cut lines, and a code page 866 text leaves standard error empty.
        EXPECT_EQ(memory.errors.text, c.errors) << c.what;
        EXPECT_EQ(memory.output.text, "") << c.what;
    }
}

// The argument is the name whole, blanks included.
TEST(Run, TheArgumentIsTheWholeName) {
    dos::MemoryDos memory;
    // A decoy: if the argument were cut at its blank, the run would find this file and write
    // "asw", which the last check rules out.
    memory.files.File("a") = "text";
    memory.files.File("a b.txt") = "other";
    EXPECT_EQ(swconv::Run(memory.dos, "a b.txt"), 0);
    EXPECT_EQ(memory.files.File("a bsw.txt"), "other\r\n");
    EXPECT_FALSE(memory.files.Exists("asw"));
}

// A failing final write leaves the screen as it stood: banner, credit, label and the count of
// lines read.
TEST(Run, ScreenShowsBannerLabelAndCounter) {
    dos::MemoryDos memory;
    std::string input;
    for (int i = 0; i < 12; ++i) {
        input += "line\r\n";
    }
    memory.files.File("IN.TXT") = input;
    // With no space at all, the first write that reaches the file fails. Twelve lines of six bytes
    // are 72 bytes, which the output buffer holds until the final flush, so all lines have been
    // read and counted by then.
    memory.files.FaultsOf("INsw.TXT").space = 0;
    EXPECT_EQ(swconv::Run(memory.dos, "IN.TXT"), 101);
    EXPECT_EQ(memory.output.text, Report(101, site::kFlushOutput));
    EXPECT_EQ(memory.errors.text,
              "swconv: cannot write \"INsw.TXT\": the disk is full (error 101)\r\n");
    const dos::MemoryScreen& screen = memory.screen;
    EXPECT_EQ(screen.clears, 1);
    // The whole row of 80 columns is compared, so stray characters on either side of the banner
    // would show. The banner starts in column 24, after 23 blanks.
    EXPECT_EQ(screen.Row(11), std::string(23, ' ') + std::string(kBanner) +
                                  std::string(80 - 23 - kBanner.size(), ' '));
    EXPECT_EQ(screen.At(kTextColumn, kCreditRow, kCredit.size()), kCredit);
    EXPECT_EQ(screen.At(1, kCreditRow, 23), std::string(23, ' '));
    // The label starts in column 24 and is padded up to column 51, the counter "12" takes columns
    // 52 and 53, and 27 blanks fill the row to column 80. Earlier counts must have been
    // overwritten in place.
    EXPECT_EQ(screen.Row(13), std::string(23, ' ') + std::string(kLineLabel) +
                                  std::string(52 - 24 - kLineLabel.size(), ' ') + "12" +
                                  std::string(80 - 53, ' '));
    EXPECT_EQ(screen.column(), 54);  // just after the counter
    EXPECT_EQ(screen.row(), 13);
}

TEST(Run, EmptyInputShowsTheLabelAndNoNumber) {
    dos::MemoryDos memory;
    memory.files.File("IN.TXT") = "";
    // The nine are the clear, three operations for the banner, three for the credit and two for
    // the label. With no lines there are no counter operations, so the tenth is the closing clear.
    memory.screen.failAfter = 9;  // every operation up to the final clear succeeds
    EXPECT_EQ(swconv::Run(memory.dos, "IN.TXT"), 162);
    EXPECT_EQ(memory.output.text, Report(162, site::kClearAtEnd));
    EXPECT_EQ(memory.errors.text,
              "swconv: cannot draw on the screen: general failure (error 162)\r\n");
    // The label is 11 characters long, which with 9 blanks makes the 20 columns compared here.
    EXPECT_EQ(memory.screen.At(24, 13, 20), std::string(kLineLabel) + std::string(9, ' '));
    EXPECT_EQ(memory.screen.At(52, 13, 5), "     ");
}

TEST(Run, EveryScreenOperationHasItsOwnSite) {
    // The screen operations of a run over a one-line file, in order.
    const std::vector<dos::Site> sites = {
        site::kClearAtStart, site::kPlaceBanner,  site::kWriteBanner,   site::kEndBannerLine,
        site::kPlaceCredit,  site::kWriteCredit,  site::kEndCreditLine, site::kPlaceLabel,
        site::kWriteLabel,   site::kPlaceCounter, site::kWriteCounter,  site::kClearAtEnd,
    };
    std::vector<std::string> reports;
    // The index is the number of operations allowed to succeed, so sites[failing] is the one that
    // must be reported. The order of the list therefore has to follow the order in which the run
    // draws. The first seven operations, the clear, banner and credit, come before the files are
    // opened, which is why the output exists only from index 7 on.
    for (std::size_t failing = 0; failing < sites.size(); ++failing) {
        dos::MemoryDos memory;
        memory.files.File("IN.TXT") = "one\r\n";
        memory.screen.failAfter = static_cast<int>(failing);
        EXPECT_EQ(swconv::Run(memory.dos, "IN.TXT"), 162) << failing;
        EXPECT_EQ(memory.output.text, Report(162, sites[failing])) << failing;
        EXPECT_EQ(memory.errors.text,
                  "swconv: cannot draw on the screen: general failure (error 162)\r\n")
            << failing;
        reports.push_back(memory.output.text);
        // Before the files are opened, a failure leaves no output file.
        EXPECT_EQ(memory.files.Exists("INsw.TXT"), failing >= 7) << failing;
    }
    // std::unique only finds equal neighbours, so the reports are sorted first. If nothing is
    // removed, no two screen operations share a report.
    std::sort(reports.begin(), reports.end());
    EXPECT_EQ(std::unique(reports.begin(), reports.end()), reports.end());
}

TEST(Run, FileFailuresReportTheirSite) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything; whatever
        // a row needs is built inside its lambda. It is called before the run, since the faults
        // must be in place when the files are opened.
        void (*arrange)(dos::MemoryFileSystem&);
        int number;
        dos::Site site;
        bool outputCreated;
        std::string errorLine;  // standard error, without its CR LF
    };
    const Case cases[] = {
        {"input missing", [](dos::MemoryFileSystem&) {}, 2, site::kOpenInput, false,
         "swconv: cannot open \"IN.TXT\": no such file (error 2)"},
        {"input path missing",
         [](dos::MemoryFileSystem& files) {
             // Called only so that the file exists; the failure then comes from openError and not
             // from an absent file.
             files.File("IN.TXT");
             files.FaultsOf("IN.TXT").openError = 3;
         },
         3, site::kOpenInput, false, "swconv: cannot open \"IN.TXT\": no such folder (error 3)"},
        {"output denied",
         [](dos::MemoryFileSystem& files) {
             files.File("IN.TXT") = "x\r\n";
             files.FaultsOf("INsw.TXT").openError = 5;
         },
         5, site::kCreateOutput, false,
         "swconv: cannot create \"INsw.TXT\": access denied (error 5)"},
        {"end test read fails",
         [](dos::MemoryFileSystem& files) {
             files.File("IN.TXT") = "x\r\n";
             // The test for the end of the file is what reads first, so a read error from the
             // start is reported there and not at the line read.
             files.FaultsOf("IN.TXT").readError = 162;
         },
         162, site::kEndTest, true, "swconv: cannot read \"IN.TXT\": general failure (error 162)"},
        {"line read fails",
         [](dos::MemoryFileSystem& files) {
             // The end test has to succeed and the line read has to fail. The line has no end
             // anywhere, so once the bytes delivered first are used up, reading it must go back to
             // the file and meets the error.
             files.File("IN.TXT") = std::string(dos::kTextBufferSize + 10, 'x');
             files.FaultsOf("IN.TXT").readError = 152;
             files.FaultsOf("IN.TXT").readLimit = 100;
         },
         152, site::kReadLine, true, "swconv: cannot read \"IN.TXT\": drive not ready (error 152)"},
        {"conversion write fails",
         [](dos::MemoryFileSystem& files) {
             std::string lines;
             while (lines.size() < 2 * dos::kTextBufferSize) {
                 // Every 0x80 becomes a 15-character escape, so a line of 200 bytes grows to 3000.
                 // The output overflows its buffer while letters are being converted, well before
                 // the final flush, and the 1000 bytes of space soon run out.
                 lines += std::string(200, '\x80') + "\r\n";
             }
             files.File("IN.TXT") = lines;
             files.FaultsOf("INsw.TXT").space = 1000;
         },
         101, site::kConvertLine, true,
         "swconv: cannot write \"INsw.TXT\": the disk is full (error 101)"},
        {"input close fails",
         [](dos::MemoryFileSystem& files) {
             files.File("IN.TXT") = "x\r\n";
             files.FaultsOf("IN.TXT").closeError = 162;
         },
         162, site::kCloseInput, true,
         "swconv: cannot close \"IN.TXT\": general failure (error 162)"},
        {"input read fails with a number without words",
         [](dos::MemoryFileSystem& files) {
             files.File("IN.TXT") = "x\r\n";
             // A number that has no wording of its own: the message then ends in "error 31"
             // without a reason and without parentheses.
             files.FaultsOf("IN.TXT").readError = 31;
         },
         31, site::kEndTest, true, "swconv: cannot read \"IN.TXT\": error 31"},
        {"output close fails",
         [](dos::MemoryFileSystem& files) {
             files.File("IN.TXT") = "x\r\n";
             files.FaultsOf("INsw.TXT").closeError = 150;
         },
         150, site::kCloseOutput, true,
         "swconv: cannot close \"INsw.TXT\": write-protected (error 150)"},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        c.arrange(memory.files);
        // The exit code of a failed run is the DOS error number itself, the same number that the
        // report and the line on standard error carry.
        EXPECT_EQ(swconv::Run(memory.dos, "IN.TXT"), c.number) << c.what;
        EXPECT_EQ(memory.output.text, Report(c.number, c.site)) << c.what;
        EXPECT_EQ(memory.errors.text, c.errorLine + "\r\n") << c.what;
        EXPECT_EQ(memory.files.Exists("INsw.TXT"), c.outputCreated) << c.what;
        EXPECT_EQ(memory.screen.clears, 1) << c.what;  // not cleared at the end
    }
}

TEST(Run, LineEndWriteHasItsOwnSite) {
    // Empty lines give nothing to convert; their line ends alone fill the buffer, and the line
    // end that finds it full is the write that fails.
    dos::MemoryDos memory;
    std::string lines;
    // Each line end takes two bytes, so half the buffer size of them fills the buffer, and the one
    // added makes the run write during its loop instead of at the final flush.
    for (std::size_t i = 0; i < dos::kTextBufferSize / 2 + 1; ++i) {
        lines += "\r\n";
    }
    memory.files.File("IN.TXT") = lines;
    memory.files.FaultsOf("INsw.TXT").space = 0;
    EXPECT_EQ(swconv::Run(memory.dos, "IN.TXT"), 101);
    EXPECT_EQ(memory.output.text, Report(101, site::kWriteLineEnd));
    EXPECT_EQ(memory.errors.text,
              "swconv: cannot write \"INsw.TXT\": the disk is full (error 101)\r\n");
}

// The answers written to standard output: their text and exit code, or on a failed write the
// report, the line on standard error and the error number.
TEST(Answers, WrittenOrTheirFailureTold) {
    struct Case {
        const char* what;
        // Both answers are wrapped in lambdas of one signature, so that the table can hold them
        // although Answer needs an option and Introduce does not.
        int (*answer)(const dos::Dos&);
        std::string text;
        int exitCode;
    };
    const Case cases[] = {
        {"--help", [](const dos::Dos& dos) { return Answer(dos, common::StandardOption::kHelp); },
         std::string(kUsage), 0},
        {"a double click", [](const dos::Dos& dos) { return Introduce(dos); },
         std::string(kIntroduction), kRefusedExitCode},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        EXPECT_EQ(c.answer(memory.dos), c.exitCode) << c.what;
        EXPECT_EQ(memory.output.text, c.text) << c.what;
        EXPECT_EQ(memory.errors.text, "") << c.what;
        // A second system whose standard output fails from the start. The number given to failWith
        // must come back as the exit code, and the reason must go to standard error, the only
        // stream left.
        dos::MemoryDos broken;
        broken.output.failWith = dos::kBrokenPipe;
        EXPECT_EQ(c.answer(broken.dos), dos::kBrokenPipe) << c.what;
        EXPECT_EQ(broken.errors.text,
                  "swconv: cannot write standard output: the reader of the pipe has gone "
                  "(error 109)\r\n")
            << c.what;
        EXPECT_EQ(memory.screen.clears, 0) << c.what;
    }
}

TEST(Run, NoArgumentGivesUsageAndTouchesNothing) {
    {
        dos::MemoryDos memory;
        // The text is the same as for --help, but the exit code is the one for a refusal, since
        // nothing was asked for and nothing was converted.
        EXPECT_EQ(swconv::Run(memory.dos, ""), kRefusedExitCode);
        EXPECT_EQ(memory.output.text, kUsage);
        EXPECT_EQ(memory.screen.clears, 0);
        EXPECT_EQ(memory.files.OpenHandles(), 0u);
    }
}

TEST(Run, OutputThatIsTheInputIsRefused) {
    struct Case {
        const char* what;
        std::string argument;
        std::string alias;  // another name of the input, when not empty
    };
    // The output name takes at most six characters of the name before "sw", so DOCUMEsw.TXT gives
    // DOCUME plus sw, which is itself. A.TXT gives Asw.TXT, a different name that the link leads
    // back to the same file.
    const Case cases[] = {
        {"earlier output converted again", "DOCUMEsw.TXT", ""},
        {"derived name links to the input", "A.TXT", "Asw.TXT"},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        memory.files.File(c.argument) = "\x80\r\n";
        if (!c.alias.empty()) {
            memory.files.Link(c.alias, c.argument);
        }
        EXPECT_EQ(swconv::Run(memory.dos, c.argument), kRefusedExitCode) << c.what;
        // Creating the output would empty the input, so the refusal has to come before that; the
        // unchanged content shows that it did.
        EXPECT_EQ(memory.files.File(c.argument), "\x80\r\n") << c.what;
        EXPECT_EQ(memory.output.text, "swconv: the output file " + DeriveOutputName(c.argument) +
                                          " would be the input file itself; nothing converted.\r\n")
            << c.what;
    }
}

// The user's screen before a run on a memory screen that is drawn aside as a terminal's is.
constexpr std::string_view kUserLine = "$ swconv IN.TXT";
// Writes the user's line while the screen is still a plain one, then turns it into a terminal and
// clears the record of writes, so that only the run's own writes are seen later. Call it before
// setting failAfter or the clock step, because its own two screen operations would otherwise
// count. It returns void because the ASSERT macros require that.
void StartOnATerminal(dos::MemoryDos& memory) {
    ASSERT_TRUE(memory.screen.Write(kUserLine).ok());
    ASSERT_TRUE(memory.screen.EndLine().ok());
    memory.screen.terminal = true;
    memory.screen.written.clear();
}

// The counts the run drew: what it wrote after the label.
std::vector<std::string> CountsDrawn(const dos::MemoryScreen& screen) {
    // Every write is a separate entry in the record, so the entries after the label are the
    // counts, in order. Without a label the result is empty, which also covers a run that stopped
    // early.
    const auto label = std::find(screen.written.begin(), screen.written.end(), kLineLabel);
    return label == screen.written.end()
               ? std::vector<std::string>{}
               : std::vector<std::string>(label + 1, screen.written.end());
}

// On a terminal the counter is redrawn once kCounterRedrawMilliseconds have passed on the
// screen's clock (read once a line here), and the exact last count is drawn before the
// screen ends.
TEST(Terminal, TheCounterIsPacedAndEndsOnTheExactCount) {
    struct Case {
        const char* what;
        int lines;
        std::uint64_t millisecondsPerLine;
        std::vector<std::string> drawn;
    };
    std::vector<std::string> everyFiftieth;
    for (int line = 1; line <= 951; line += 50) {
        everyFiftieth.push_back(std::to_string(line));
    }
    everyFiftieth.push_back("1000");
    // With a clock that stands still only the first and the last count appear. A single line is
    // drawn once, not again at the end, and an empty file draws no number at all.
    const Case cases[] = {
        {"a millisecond a line", 1000, 1, everyFiftieth},
        {"the clock standing still", 3, 0, {"1", "3"}},
        {"slow lines, each drawn", 4, kCounterRedrawMilliseconds, {"1", "2", "3", "4"}},
        {"one line", 1, 1, {"1"}},
        {"no line, no number", 0, 1, {}},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        std::string input;
        for (int line = 0; line < c.lines; ++line) {
            input += "line\r\n";
        }
        memory.files.File("IN.TXT") = input;
        StartOnATerminal(memory);
        memory.screen.clock.step = c.millisecondsPerLine;
        EXPECT_EQ(swconv::Run(memory.dos, "IN.TXT"), 0) << c.what;
        EXPECT_EQ(CountsDrawn(memory.screen), c.drawn) << c.what;
        // Plain ASCII lines that already end in CR LF come out unchanged, so the input serves as
        // the expected output. Pacing the counter must not affect the conversion.
        EXPECT_EQ(memory.files.File("INsw.TXT"), input) << c.what;
    }
}

// A run on a terminal ends on the user's screen as it was, with the line that says what was
// written; a run that is not on one writes nothing of the kind.
TEST(Terminal, TheUsersScreenComesBackWithTheSummary) {
    struct Case {
        const char* what;
        std::string input;
        std::string summary;
        std::string errors;
    };
    const Case cases[] = {
        {"no line", "", "swconv: wrote \"INsw.TXT\", 0 lines.\r\n", ""},
        {"one line", "one\r\n", "swconv: wrote \"INsw.TXT\", 1 line.\r\n", ""},
        {"three lines, the last without its end", "a\r\nb\nc",
         "swconv: wrote \"INsw.TXT\", 3 lines.\r\n", ""},
        {"UTF-8, told on standard error beside", "\xD0\x96\r\n",
         "swconv: wrote \"INsw.TXT\", 1 line.\r\n",
         "swconv: the input was read as UTF-8 text.\r\n"},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        memory.files.File("IN.TXT") = c.input;
        StartOnATerminal(memory);
        EXPECT_EQ(swconv::Run(memory.dos, "IN.TXT"), 0) << c.what;
        // The summary goes to standard output and the notice about UTF-8 to standard error, so
        // each stream is compared whole.
        EXPECT_EQ(memory.output.text, c.summary) << c.what;
        EXPECT_EQ(memory.errors.text, c.errors) << c.what;
        EXPECT_FALSE(memory.screen.aside()) << c.what;
        // The user's screen must be given back exactly once; a second leave would go unnoticed if
        // only the final state were checked.
        EXPECT_EQ(memory.screen.leaves, 1) << c.what;
        EXPECT_EQ(memory.screen.clears, 2) << c.what;
        EXPECT_EQ(memory.screen.At(1, 1, kUserLine.size()), kUserLine) << c.what;
        // The user's line ended on row 1, so row 2 must still be blank: nothing the run drew may
        // remain on the user's screen.
        EXPECT_EQ(memory.screen.At(1, 2, 80), std::string(80, ' ')) << c.what;
    }
}

// A failure on a terminal is reported once the user's screen is back, and no summary follows;
// the end of the screen (the clear, the user's screen back, the summary) is one check.
TEST(Terminal, FailuresAreReportedOnTheUsersScreen) {
    struct Case {
        const char* what;
        void (*arrange)(dos::MemoryDos&);
        int number;
        dos::Site site;
        // Three meanings: empty stands for the usual report, while any other text, here "-", means
        // that standard output must stay empty because the report cannot be written there either.
        std::string output;  // what standard output shows; the report when empty
    };
    const Case cases[] = {
        {"output disk full",
         [](dos::MemoryDos& memory) { memory.files.FaultsOf("INsw.TXT").space = 0; }, 101,
         site::kFlushOutput, ""},
        {"the counter cannot be drawn", [](dos::MemoryDos& memory) { memory.screen.failAfter = 9; },
         162, site::kPlaceCounter, ""},
        {"the user's screen cannot be given back",
         // Banner and credit (7), label (2), the count (2), the clear: then Leave fails.
         [](dos::MemoryDos& memory) { memory.screen.failAfter = 12; }, 162, site::kClearAtEnd, ""},
        {"the summary cannot be written",
         [](dos::MemoryDos& memory) { memory.output.failWith = dos::kBrokenPipe; }, 109,
         site::kClearAtEnd, "-"},
    };
    for (const Case& c : cases) {
        dos::MemoryDos memory;
        memory.files.File("IN.TXT") = "one\r\n";
        StartOnATerminal(memory);
        // Comes after the terminal is set up, so that failAfter counts the operations of the run
        // alone.
        c.arrange(memory);
        EXPECT_EQ(swconv::Run(memory.dos, "IN.TXT"), c.number) << c.what;
        EXPECT_EQ(memory.output.text, c.output.empty() ? Report(c.number, c.site) : std::string())
            << c.what;
        // Only the start of the message is looked for, built from the site's action, because the
        // reason that follows differs from row to row.
        EXPECT_NE(memory.errors.text.find("swconv: cannot " + std::string(c.site.action)),
                  std::string::npos)
            << c.what << ": " << memory.errors.text;
        // Expected in every row, even the one in which giving the screen back is made to fail: the
        // user must not be left on the run's screen.
        EXPECT_FALSE(memory.screen.aside()) << c.what;
        EXPECT_EQ(memory.screen.At(1, 1, kUserLine.size()), kUserLine) << c.what;
    }
}

}  // namespace
}  // namespace swconv
