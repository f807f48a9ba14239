// The end-to-end cases of texcopy that every platform shares: the real binary in fresh temporary
// folders, "output.tex" byte for byte, reports and exit codes. Compiled into the native tests and
// into the Windows tests alike; each platform adds the rows that only it can set up
// (texcopy_end_to_end.h).
#include "texcopy_end_to_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/textfile.h"
#include "support/end_to_end.h"
#include "texcopy/texcopy.h"

namespace texcopy::tests {
namespace {

using support::InFolder;
using support::ReadFile;
using support::Result;
using support::TemporaryFolder;
using support::WriteFile;
namespace fs = std::filesystem;

Result Texcopy(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
               const std::string& input = "") {
    return support::Run(support::Program("texcopy"), arguments, folder.path(), input);
}

// Each row is run from a file in a folder of its own. Lengths of 99, 100 and 101 surround the
// limit: only the last loses a letter, and the line after it must still arrive whole.
TEST(TexcopyProgram, CopiesLinesCutTo100) {
    struct Case {
        const char* what;
        std::string input;
        std::string output;
    };
    const std::string lfLines = "first\nsecond\n" + Chars(120) + "\n";
    // CR, LF and CR LF each end one line, so "a", CR, CR LF, "b" gives "a", an empty line and "b".
    // Text that stops without a line end, at the end of the file or at a Ctrl-Z, gets CR LF added;
    // a Ctrl-Z as the first byte leaves no line at all, hence an empty output.
    const Case cases[] = {
        {"empty input", "", ""},
        {"99 characters", Chars(99) + "\r\n", Chars(99) + "\r\n"},
        {"100 characters", Chars(100) + "\r\n", Chars(100) + "\r\n"},
        {"101 characters", Chars(101) + "\r\nnext\r\n", Chars(100) + "\r\nnext\r\n"},
        {"empty line", "\r\n", "\r\n"},
        {"lone CR", "a\rb\r", "a\r\nb\r\n"},
        {"CR LF is one line end", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"CR CR LF is two", "a\r\r\nb", "a\r\n\r\nb\r\n"},
        {"LF-only lines", lfLines, "first\r\nsecond\r\n" + Chars(100) + "\r\n"},
        {"LF CR is two line ends", "a\n\rb", "a\r\n\r\nb\r\n"},
        {"UTF-8 cut at 100 letters",
         [] {
             // The letter takes two bytes, so 130 letters are 260 bytes and the expected 100
             // letters are 200. A cut counted in bytes would leave only 50 letters.
             std::string line;
             for (int i = 0; i < 130; ++i)
                 line += "\xD0\xAF";  // Я
             return line + "\n";
         }(),
         [] {
             std::string line;
             for (int i = 0; i < 100; ++i)
                 line += "\xD0\xAF";
             return line + "\r\n";
         }()},
        {"UTF-8 byte order mark dropped", "\xEF\xBB\xBFtext\r\n", "text\r\n"},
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
        Result result = Texcopy(folder, {"in.txt"});
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        EXPECT_EQ(ReadFile(folder / "output.tex"), c.output) << c.what;
        // The input must come through the run unchanged as well.
        EXPECT_EQ(ReadFile(folder / "in.txt"), c.input) << c.what;
    }
}

// A Unix text of 50 lines, LF alone after each.
std::string UnixText() {
    // A line has 32 or 33 letters, far below the limit, while the whole text has 1691 bytes. If LF
    // did not end a line, the text would count as one long line and the cut would be reported.
    std::string text;
    for (int line = 1; line <= 50; ++line) {
        text += "line " + std::to_string(line) + " of a text written on Unix\n";
    }
    return text;
}

// At the end of a complete run one line on standard error tells that a UTF-8 input was read as
// UTF-8, and one how many lines were cut; a code page 866 run that cuts nothing writes nothing
// there. output.tex and the exit code are as without the lines.
TEST(TexcopyProgram, TellsHowTheTextWasReadAndWhatWasCut) {
    const std::string oneCut =
        "texcopy: warning: 1 line was longer than 100 characters and was cut to 100.\r\n";
    // When both lines are due, this one comes first and the warning about cuts follows, as the
    // rows that join the two expect.
    const std::string utf8 = "texcopy: the input was read as UTF-8 text.\r\n";
    struct Case {
        const char* what;
        std::string input;
        bool fromStandardInput;
        std::string errors;
    };
    const std::string unixText = UnixText();
    // A long line counts once, however much of it is lost. The row of three has lines of 101, 500
    // and 3000 letters; the 200 letters after its Ctrl-Z are not text, so the count is 3 and not
    // 4. In the last row the stray byte comes after 300000 letters: the text is still reported as
    // UTF-8, that byte is counted apart, and the huge line gives the one cut.
    const Case cases[] = {
        {"clean DOS text", "one\r\ntwo\r\n" + Chars(100) + "\r\n", false, ""},
        {"clean DOS text on standard input", "one\r\n" + Chars(100) + "\r\n", true, ""},
        {"a Unix text is cut nowhere", unixText, false, ""},
        {"a Unix text on standard input", unixText + "\x1a", true, ""},
        {"one line of 101", Chars(101) + "\r\nnext\r\n", false, oneCut},
        {"one line of 101 on standard input", Chars(101) + "\r\n", true, oneCut},
        {"three long lines",
         Chars(101) + "\r\n" + Chars(500) + "\r" + Chars(3000) + "\x1a" + Chars(200), false,
         "texcopy: warning: 3 lines were longer than 100 characters and were cut to 100.\r\n"},
        {"LFs end the lines of a DOS text too", Chars(60) + "\n" + Chars(60) + "\r\n", false, ""},
        {"UTF-8", "\xD0\x9F\xD1\x80\xD0\xB8\r\n", false, utf8},
        {"UTF-8 on standard input", "\xD0\x9F\xD1\x80\xD0\xB8\n" + Chars(101) + "\n", true,
         utf8 + oneCut},
        {"a byte that is not UTF-8 late in a UTF-8 text",
         "\xD0\x9F\r\n" + std::string(300000, 'x') + "\r\n\xFF\r\n", false,
         "texcopy: the input was read as UTF-8 text; 1 byte was not UTF-8 and was copied "
         "unchanged.\r\n" +
             oneCut},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        Result result;
        // Without an argument the text is taken from standard input; the reports must be the same
        // by either way.
        if (c.fromStandardInput) {
            result = Texcopy(folder, {}, c.input);
        } else {
            WriteFile(folder / "in.txt", c.input);
            result = Texcopy(folder, {"in.txt"});
        }
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        // The whole of standard error is compared, so an unexpected extra line fails the row too.
        EXPECT_EQ(result.errors, c.errors) << c.what;
    }
}

// The file is the first argument whole, blanks included; further arguments are ignored.
TEST(TexcopyProgram, TakesANameWithBlanks) {
    TemporaryFolder folder;
    WriteFile(folder / "my file.txt", "mine\r\n");
    // A decoy: if the name were split at its blank, this file would be copied instead.
    WriteFile(folder / "my", "wrong file\r\n");
    Result result = Texcopy(folder, {"my file.txt", "other"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFile(folder / "output.tex"), "mine\r\n");
}

TEST(TexcopyProgram, OnlyTheFirstArgumentCounts) {
    TemporaryFolder folder;
    WriteFile(folder / "one.txt", "one\r\n");
    WriteFile(folder / "two.txt", "two\r\n");
    // These 28 bytes are more than the 5 that replace them, so a file overwritten without being
    // emptied first would show the old tail.
    WriteFile(folder / "output.tex", "old content that is longer\r\n");
    Result result = Texcopy(folder, {"one.txt", "two.txt"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(ReadFile(folder / "output.tex"), "one\r\n");
}

TEST(TexcopyProgram, NoArgumentCopiesStandardInputUpToCtrlZ) {
    TemporaryFolder folder;
    // Three rules in one input: the line of 105 letters is cut to 100, "end" gets the line end
    // that the Ctrl-Z kept from it, and "more" after the Ctrl-Z is dropped.
    Result result = Texcopy(folder, {},
                            "typed\r\n" + Chars(105) +
                                "\r\nend\x1a"
                                "more\r\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFile(folder / "output.tex"), "typed\r\n" + Chars(100) + "\r\nend\r\n");
}

TEST(TexcopyProgram, FailuresReportTheDosNumberAndTheReason) {
    // A row holds its name, the preparation of the folder, the argument, the DOS error number, the
    // site where the run fails and the line expected on standard error. A missing file gives 2, a
    // missing folder on the way to it 3, and a folder in place of a file 5.
    std::vector<support::DosFailure> cases = {
        {"missing input", [](const TemporaryFolder&) {}, "missing.txt", 2, site::kOpenInput,
         "texcopy: cannot open \"missing.txt\": no such file (error 2)"},
        {"missing input, output.tex kept",
         [](const TemporaryFolder& folder) { WriteFile(folder / "output.tex", "kept\r\n"); },
         "missing.txt", 2, site::kOpenInput,
         "texcopy: cannot open \"missing.txt\": no such file (error 2)"},
        {"missing folder", [](const TemporaryFolder&) {}, InFolder("nodir", "in.txt"), 3,
         site::kOpenInput,
         "texcopy: cannot open \"" + InFolder("nodir", "in.txt") + "\": no such folder (error 3)"},
        {"input a folder",
         [](const TemporaryFolder& folder) { fs::create_directory(folder / "dir.txt"); }, "dir.txt",
         5, site::kOpenInput, "texcopy: cannot open \"dir.txt\": access denied (error 5)"},
        {"output.tex a folder",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "in.txt", "x\r\n");
             fs::create_directory(folder / "output.tex");
         },
         "in.txt", 5, site::kCreateOutput,
         "texcopy: cannot create \"output.tex\": access denied (error 5)"},
    };
    for (support::DosFailure& failure : PlatformFailures()) {
        cases.push_back(failure);
    }
    for (const support::DosFailure& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        // symlink_status looks at the entry itself, so a link called output.tex counts as present
        // whatever it points to.
        bool outputBefore = fs::exists(fs::symlink_status(folder / "output.tex"));
        // Only a regular file is read. A missing entry or a folder has no content to keep, and a
        // link to a device such as /dev/full could be read without end.
        std::string contentBefore =
            fs::is_regular_file(folder / "output.tex") ? ReadFile(folder / "output.tex") : "";
        Result result = Texcopy(folder, {c.argument});
        EXPECT_EQ(result.exitCode, c.number) << c.what;
        // Standard output carries the DOS form of the error, built from the number and the site's
        // location; the reason in words goes to standard error.
        EXPECT_EQ(result.output, dos::FormatRuntimeError(c.number, c.site.location)) << c.what;
        EXPECT_EQ(result.errors, c.errorLine + "\r\n") << c.what;
        // When the input cannot be opened, output.tex must not have been touched: not created
        // where it was missing, not emptied where it was there. Failures at later sites come once
        // the output is being created or written, so nothing is asked of it there.
        if (c.site.location.offset == site::kOpenInput.location.offset) {
            EXPECT_EQ(fs::exists(folder / "output.tex"), outputBefore) << c.what;
            if (outputBefore) {
                EXPECT_EQ(ReadFile(folder / "output.tex"), contentBefore) << c.what;
            }
        }
    }
}

TEST(TexcopyProgram, RefusesToCopyOutputTexOntoItself) {
    const std::string content = "precious\r\n";
    std::vector<SameFileRun> runs = {
        {"output.tex named as the input",
         [](const TemporaryFolder& folder) { return Texcopy(folder, {"output.tex"}); }},
    };
    // The platform's rows reach the same file by other ways and must meet the same refusal.
    for (SameFileRun& run : PlatformSameFileRuns()) {
        runs.push_back(run);
    }
    for (const SameFileRun& run : runs) {
        TemporaryFolder folder;
        WriteFile(folder / "output.tex", content);
        Result result = run.run(folder);
        EXPECT_EQ(result.exitCode, kRefusedExitCode) << run.what;
        EXPECT_EQ(result.output, kSameFileMessage) << run.what;
        // Creating the output would empty the file before a byte of it was read, so intact content
        // shows that the refusal came first.
        EXPECT_EQ(ReadFile(folder / "output.tex"), content) << run.what;
    }
}

}  // namespace
}  // namespace texcopy::tests
