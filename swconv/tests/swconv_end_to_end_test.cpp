// The end-to-end cases of swconv that every platform shares: the real binary in fresh temporary
// folders, its output files byte for byte, reports and exit codes. Compiled into the native tests
// and into the Windows tests alike; each platform adds the rows that only its file system can
// set up (swconv_end_to_end.h).
#include "swconv_end_to_end.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Runs swconv in the folder, or in its subfolder workFolder when one is given.
Result Swconv(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
              const std::string& workFolder = "") {
    return support::Run(support::Program("swconv"), arguments, folder.path() / workFolder);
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

// Every regular file under the folder, by its path from there with "/" between folders,
// sorted.
std::vector<std::string> AllFiles(const TemporaryFolder& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        if (entry.is_regular_file()) {
            files.push_back(fs::relative(entry.path(), folder.path()).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(SwconvProgram, NamesTheOutputFromTheFirstArgument) {
    std::vector<NamingCase> cases = {
        {{"DOCUMENT.TXT"}, "DOCUMENT.TXT", "DOCUMEsw.TXT"},
        {{"A.B.C"}, "A.B.C", "Asw.B.C"},
        {{"README"}, "README", "READMEsw"},
        {{"LONGNAME"}, "LONGNAME", "LONGNAsw"},
        {{"a b.txt"}, "a", "asw"},  // no quoting: the argument is "a"
        {{"FIRST.TXT", "SECOND.TXT"}, "FIRST.TXT", "FIRSTsw.TXT"},
        {{"", " ", "\tX.TXT"}, "X.TXT", "Xsw.TXT"},  // blanks before the first argument
        // The output goes beside the input, the folder part as written.
        {{InFolder("sub", "PRIMER.TXT")}, "sub/PRIMER.TXT", "sub/PRIMERsw.TXT"},
        {{InFolder("longfolder", "PRIMER.TXT")},
         "longfolder/PRIMER.TXT",
         "longfolder/PRIMERsw.TXT"},
        {{InFolder(".", "a.txt")}, "a.txt", "asw.txt"},
        {{InFolder("..", InFolder("x", "DOCUMENT.TXT"))},
         "x/DOCUMENT.TXT",
         "x/DOCUMEsw.TXT",
         "work"},
        {{InFolder("a.d", "README")}, "a.d/README", "a.d/READMEsw"},
        {{InFolder(InFolder("sub", "deeper"), "A.TXT")}, "sub/deeper/A.TXT", "sub/deeper/Asw.TXT"},
        {{"PRIMER.TXT"}, "abs/PRIMER.TXT", "abs/PRIMERsw.TXT", "", ArgumentStart::kFolder},
    };
    for (NamingCase& platformCase : PlatformNamingCases()) {
        cases.push_back(platformCase);
    }
    for (const NamingCase& c : cases) {
        TemporaryFolder folder;
        const fs::path input = folder.path() / fs::path(c.input);
        fs::create_directories(input.parent_path());
        fs::create_directories(folder.path() / c.workFolder);
        WriteFile(input, "x");
        std::vector<std::string> arguments = c.arguments;
        if (c.start == ArgumentStart::kFolder) {
            // The whole name of the input's folder, as the system spells it.
            arguments[0] = (input.parent_path() / arguments[0]).string();
        } else if (c.start == ArgumentStart::kDrive) {
            arguments[0] = folder.path().root_name().string() + arguments[0];
        }
        Result result = Swconv(folder, arguments, c.workFolder);
        EXPECT_EQ(result.exitCode, 0) << arguments[0];
        EXPECT_EQ(result.output, "") << arguments[0];
        std::vector<std::string> expected = {c.input, c.output};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(AllFiles(folder), expected) << arguments[0];
        EXPECT_EQ(ReadFile(folder.path() / fs::path(c.output)), "x\r\n") << arguments[0];
    }
}

// At the end of a complete run one line on standard error for each thing worth a word: lines
// cut (with a hint for a Unix text), a UTF-8 input. A clean DOS text gives nothing there. The
// output file and the exit code are as without the warnings.
TEST(SwconvProgram, WarnsWhenTextIsCutOrNotCodePage866) {
    const std::string oneCut =
        "swconv: warning: 1 line was longer than 255 characters and was cut to 255.";
    const std::string unixHint =
        " The input seems to have Unix line ends (LF without CR), which make it one long line; "
        "convert it to DOS line ends first, for instance with unix2dos or with sed 's/$/\\r/'.";
    const std::string utf8 =
        "swconv: warning: the input looks like UTF-8 text, not code page 866; convert it first, "
        "for instance with iconv -f UTF-8 -t CP866.\r\n";
    // "Ёлка у крыльца" in code page 866 and in UTF-8, and a box of line drawing signs.
    const std::string cp866 = "\xF0\xAB\xAA\xA0 \xE3 \xAA\xE0\xEB\xAB\xEC\xE6\xA0";
    const std::string utf8Text =
        "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xD1\x83 \xD0\xBA\xD1\x80\xD1\x8B\xD0\xBB\xD1\x8C"
        "\xD1\x86\xD0\xB0";
    const std::string box = "\xC9\xCD\xCD\xBB\r\n\xBA" + cp866 + "\xBA\r\n\xC8\xCD\xCD\xBC\r\n";
    std::string unixText;
    for (int line = 1; line <= 50; ++line) {
        unixText += "line " + std::to_string(line) + " of a text written on Unix\n";
    }
    struct Case {
        const char* what;
        std::string input;
        std::string errors;
    };
    const Case cases[] = {
        {"clean DOS text", cp866 + "\r\n" + box + std::string(255, '\xA0') + "\r\n", ""},
        {"an empty file", "", ""},
        {"a short Unix text is cut nowhere", "one\ntwo\n", ""},
        {"one line of 256", std::string(256, 'a') + "\r\nnext\r\n", oneCut + "\r\n"},
        {"two long lines", std::string(300, '\xA0') + "\r" + std::string(1000, 'b'),
         "swconv: warning: 2 lines were longer than 255 characters and were cut to 255.\r\n"},
        {"a Unix text", unixText, oneCut + unixHint + "\r\n"},
        {"a UTF-8 text", utf8Text + "\r\n" + utf8Text + "\r\n", utf8},
        {"a UTF-8 Unix text", unixText + utf8Text + "\n" + utf8Text + "\n",
         oneCut + unixHint + "\r\n" + utf8},
        {"UTF-8 after the Ctrl-Z", cp866 + "\r\n\x1a" + utf8Text + std::string(300, 'x'), ""},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        WriteFile(folder / "IN.TXT", c.input);
        Result result = Swconv(folder, {"IN.TXT"});
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        EXPECT_EQ(result.errors, c.errors) << c.what;
        EXPECT_TRUE(fs::exists(folder / "INsw.TXT")) << c.what;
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
        {"earlier output in a folder again", InFolder("sub", "DOCUMEsw.TXT"),
         [](const TemporaryFolder& folder) {
             fs::create_directory(folder / "sub");
             WriteFile(folder / "sub" / "DOCUMEsw.TXT", "\x80\xA0\r\n");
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
