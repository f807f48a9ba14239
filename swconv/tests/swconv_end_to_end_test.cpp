// The end-to-end cases of swconv that every platform shares: the real binary in fresh temporary
// folders, its output files byte for byte, reports and exit codes. Compiled into the native tests
// and into the Windows tests alike; each platform adds the rows that only its file system can
// set up (swconv_end_to_end.h).
#include "swconv_end_to_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "support/end_to_end.h"
#include "swconv/swconv.h"

namespace swconv::tests {
namespace {

using support::InFolder;
using support::Names;
using support::ReadFile;
using support::Result;
using support::TemporaryFolder;
using support::WriteFile;
namespace fs = std::filesystem;

Result Swconv(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
    return support::Run(support::Program("swconv"), arguments, folder.path());
}

std::string Report(int number, dos::Location location) {
    return dos::FormatRuntimeError(number, location);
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
        "\r\na\nb\r\n\\UNICODE{0x401}\xB3\r\nend\r\n";
    WriteFile(folder / "TEXT.TXT", input);
    Result result = Swconv(folder, {"TEXT.TXT"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");  // not a terminal: nothing drawn
    EXPECT_EQ(ReadFile(folder / "TEXTsw.TXT"), expected);
    EXPECT_EQ(ReadFile(folder / "TEXT.TXT"), input);
}

// Every code page 866 byte but the line end CR and the end-of-text Ctrl-Z, each on a line of
// its own: the 64 letters of the basic alphabet, Ё and ё become escapes of their code points,
// every other byte (the line drawing signs among them) stays as it is.
TEST(SwconvProgram, WritesEveryByteThroughTheLetterTable) {
    struct Range {
        unsigned first;
        unsigned last;
        unsigned firstCodePoint;  // 0: the bytes stand for themselves
    };
    const Range ranges[] = {
        {0x00, 0x7F, 0},      // ASCII
        {0x80, 0x9F, 0x410},  // А..Я
        {0xA0, 0xAF, 0x430},  // а..п
        {0xB0, 0xDF, 0},      // line and block drawing signs
        {0xE0, 0xEF, 0x440},  // р..я
        {0xF0, 0xF0, 0x401},  // Ё
        {0xF1, 0xF1, 0x451},  // ё
        {0xF2, 0xFF, 0},
    };
    std::string input;
    std::string expected;
    for (const Range& range : ranges) {
        for (unsigned byte = range.first; byte <= range.last; ++byte) {
            if (byte == 0x0D || byte == 0x1A) {
                continue;
            }
            input += static_cast<char>(byte);
            input += "\r\n";
            if (range.firstCodePoint == 0) {
                expected += static_cast<char>(byte);
            } else {
                char escape[16];
                std::snprintf(escape, sizeof escape, "\\UNICODE{0x%03x}",
                              range.firstCodePoint + (byte - range.first));
                expected += escape;
            }
            expected += "\r\n";
        }
    }
    TemporaryFolder folder;
    WriteFile(folder / "BYTES.TXT", input);
    Result result = Swconv(folder, {"BYTES.TXT"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFile(folder / "BYTESsw.TXT"), expected);
}

TEST(SwconvProgram, NamesTheOutputFromTheFirstArgument) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;   // file created with "x"
        std::string output;  // the file that should appear
    };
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
        Result result = Swconv(folder, c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.input;
        EXPECT_EQ(result.output, "") << c.input;
        std::vector<std::string> expected = {c.input, c.output};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder), expected) << c.input;
        EXPECT_EQ(ReadFile(folder / c.output), "x\r\n") << c.input;
    }
}

TEST(SwconvProgram, FailuresReportTheDosNumber) {
    std::vector<support::DosFailure> cases = {
        {"missing input", [](const TemporaryFolder&) {}, "MISSING.TXT", 2, site::kOpenInput},
        {"missing folder", [](const TemporaryFolder&) {}, InFolder("NODIR", "A.TXT"), 3,
         site::kOpenInput},
        {"input a folder",
         [](const TemporaryFolder& folder) { fs::create_directory(folder / "DIR.TXT"); }, "DIR.TXT",
         5, site::kOpenInput},
        {"output an existing folder",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "abc\r\n");
             fs::create_directory(folder / "Asw.TXT");
         },
         "A.TXT", 5, site::kCreateOutput},
    };
    for (support::DosFailure& failure : PlatformFailures()) {
        cases.push_back(failure);
    }
    for (const support::DosFailure& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        std::vector<std::string> before = Names(folder);
        Result result = Swconv(folder, {c.argument});
        EXPECT_EQ(result.exitCode, c.number) << c.what;
        EXPECT_EQ(result.output, Report(c.number, c.location)) << c.what;
        if (c.location.offset <= site::kCreateOutput.offset) {
            EXPECT_EQ(Names(folder), before) << c.what << ": nothing created";
        }
    }
}

TEST(SwconvProgram, NoArgumentGivesUsage) {
    TemporaryFolder folder;
    Result result = Swconv(folder, {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, kUsage);
    EXPECT_TRUE(Names(folder).empty());
}

TEST(SwconvProgram, RefusesAnOutputThatIsTheInput) {
    const std::string content = "\x80\xA0\r\n";
    std::vector<SameFileCase> cases = {
        {"earlier output again", "DOCUMEsw.TXT",
         [](const TemporaryFolder& folder) { WriteFile(folder / "DOCUMEsw.TXT", "\x80\xA0\r\n"); }},
        {"hard link to the input", "A.TXT",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "\x80\xA0\r\n");
             fs::create_hard_link(folder / "A.TXT", folder / "Asw.TXT");
         }},
    };
    for (SameFileCase& platformCase : PlatformSameFileCases()) {
        cases.push_back(platformCase);
    }
    for (const SameFileCase& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        std::vector<std::string> before = Names(folder);
        Result result = Swconv(folder, {c.argument});
        EXPECT_EQ(result.exitCode, 1) << c.what;
        EXPECT_EQ(result.output, "swconv: the output file " + DeriveOutputName(c.argument) +
                                     " would be the input file itself; nothing converted.\r\n")
            << c.what;
        EXPECT_EQ(Names(folder), before) << c.what;
        for (const std::string& name : before) {
            if (fs::is_regular_file(folder / name)) {
                EXPECT_EQ(ReadFile(folder / name), content) << c.what << ": " << name;
            }
        }
    }
}

}  // namespace
}  // namespace swconv::tests
