// swconv.exe and texcopy.exe under Wine: the cases of the native end-to-end tests, run on the
// Windows binaries in fresh temporary folders. Output files must come out byte for byte as on
// the native build; failures report Windows' own error code, which for files is the DOS number.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/textfile.h"
#include "runner.h"
#include "swconv/swconv.h"
#include "texcopy/texcopy.h"

namespace {

namespace fs = std::filesystem;
using wintest::Program;
using wintest::ReadFile;
using wintest::RunProgram;
using wintest::RunResult;
using wintest::TemporaryFolder;
using wintest::WriteFile;

RunResult Swconv(const TemporaryFolder& folder, const std::vector<std::string>& arguments) {
    return RunProgram(Program("swconv.exe"), arguments, folder.path());
}

RunResult Texcopy(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
                  const std::string& input = "") {
    return RunProgram(Program("texcopy.exe"), arguments, folder.path(), input);
}

// Everything in the folder, by name.
std::vector<std::string> Names(const TemporaryFolder& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string Chars(std::size_t count, char first = 'a') {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += static_cast<char>(first + i % 26);
    }
    return text;
}

TEST(SwconvExe, ConvertsByteForByte) {
    TemporaryFolder folder;
    const std::string marker(swconv::kMarker);
    const std::string input = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0!" + marker + "\r\n" +
                              std::string(300, '\xA0') + "\r\n" + "a\nb\r" + "\xF0\xB3\r\n" +
                              "end\x1a" + "after\r\n";
    std::string line;
    for (int i = 0; i < 255; ++i) {
        line += "\\UNICODE{0x430}";
    }
    const std::string expected =
        "\\UNICODE{0x41f}\\UNICODE{0x440}\\UNICODE{0x438}\\UNICODE{0x432}\\UNICODE{0x435}"
        "\\UNICODE{0x442}, \\UNICODE{0x43c}\\UNICODE{0x438}\\UNICODE{0x440}!\r\n" +
        line + "\r\na\nb\r\n\xF0\xB3\r\nend\r\n";
    WriteFile(folder / "TEXT.TXT", input);
    const RunResult result = Swconv(folder, {"TEXT.TXT"});
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "");  // standard output is no console: nothing drawn
    EXPECT_EQ(ReadFile(folder / "TEXTsw.TXT"), expected);
    EXPECT_EQ(ReadFile(folder / "TEXT.TXT"), input);
}

TEST(SwconvExe, NamesTheOutputFromTheFirstArgument) {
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
        const RunResult result = Swconv(folder, c.arguments);
        EXPECT_EQ(result.exitCode, 0u) << c.input;
        EXPECT_EQ(result.output, "") << c.input;
        std::vector<std::string> expected = {c.input, c.output};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(folder), expected) << c.input;
        EXPECT_EQ(ReadFile(folder / c.output), "x\r\n") << c.input;
    }
}

struct FailureCase {
    const char* what;
    void (*arrange)(const TemporaryFolder&);
    std::string argument;
    int number;
    dos::Location location;
};

TEST(SwconvExe, FailuresReportTheDosNumber) {
    const FailureCase cases[] = {
        {"missing input", [](const TemporaryFolder&) {}, "MISSING.TXT", 2,
         swconv::site::kOpenInput},
        {"missing folder", [](const TemporaryFolder&) {}, "NODIR\\A.TXT", 3,
         swconv::site::kOpenInput},
        {"input a folder",
         [](const TemporaryFolder& folder) { fs::create_directory(folder / "DIR.TXT"); }, "DIR.TXT",
         5, swconv::site::kOpenInput},
        {"output an existing folder",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "abc\r\n");
             fs::create_directory(folder / "Asw.TXT");
         },
         "A.TXT", 5, swconv::site::kCreateOutput},
    };
    for (const FailureCase& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        const std::vector<std::string> before = Names(folder);
        const RunResult result = Swconv(folder, {c.argument});
        EXPECT_EQ(result.exitCode, static_cast<DWORD>(c.number)) << c.what;
        EXPECT_EQ(result.output, dos::FormatRuntimeError(c.number, c.location)) << c.what;
        EXPECT_EQ(Names(folder), before) << c.what << ": nothing created";
    }
}

TEST(SwconvExe, NoArgumentGivesUsage) {
    TemporaryFolder folder;
    const RunResult result = Swconv(folder, {});
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(result.output, swconv::kUsage);
    EXPECT_TRUE(Names(folder).empty());
}

TEST(SwconvExe, RefusesAnOutputThatIsTheInput) {
    struct Case {
        const char* what;
        std::string argument;
        void (*arrange)(const TemporaryFolder&);
    };
    const std::string content = "\x80\xA0\r\n";
    const Case cases[] = {
        {"earlier output again", "DOCUMEsw.TXT",
         [](const TemporaryFolder& folder) { WriteFile(folder / "DOCUMEsw.TXT", "\x80\xA0\r\n"); }},
        // Windows names are not case sensitive: DOCUMEsw.TXT is the file DOCUMESW.TXT.
        {"the output name in other letter case", "DOCUMESW.TXT",
         [](const TemporaryFolder& folder) { WriteFile(folder / "DOCUMESW.TXT", "\x80\xA0\r\n"); }},
        {"hard link to the input", "A.TXT",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "A.TXT", "\x80\xA0\r\n");
             fs::create_hard_link(folder / "A.TXT", folder / "Asw.TXT");
         }},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        const std::vector<std::string> before = Names(folder);
        const RunResult result = Swconv(folder, {c.argument});
        EXPECT_EQ(result.exitCode, 1u) << c.what;
        EXPECT_EQ(result.output, "swconv: the output file " + swconv::DeriveOutputName(c.argument) +
                                     " would be the input file itself; nothing converted.\r\n")
            << c.what;
        EXPECT_EQ(Names(folder), before) << c.what;
        for (const std::string& name : before) {
            EXPECT_EQ(ReadFile(folder / name), content) << c.what << ": " << name;
        }
    }
}

TEST(TexcopyExe, CopiesLinesCutTo100) {
    struct Case {
        const char* what;
        std::string input;
        std::string output;
    };
    const std::string lfLines = "first\nsecond\n" + Chars(120) + "\n";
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
        const RunResult result = Texcopy(folder, {"in.txt"});
        EXPECT_EQ(result.exitCode, 0u) << c.what;
        EXPECT_EQ(result.output, "") << c.what;
        EXPECT_EQ(ReadFile(folder / "output.tex"), c.output) << c.what;
        EXPECT_EQ(ReadFile(folder / "in.txt"), c.input) << c.what;
    }
}

TEST(TexcopyExe, OnlyTheFirstArgumentCounts) {
    TemporaryFolder folder;
    WriteFile(folder / "one.txt", "one\r\n");
    WriteFile(folder / "two.txt", "two\r\n");
    WriteFile(folder / "output.tex", "old content that is longer\r\n");
    const RunResult result = Texcopy(folder, {"one.txt", "two.txt"});
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(ReadFile(folder / "output.tex"), "one\r\n");
}

TEST(TexcopyExe, NoArgumentCopiesStandardInputUpToCtrlZ) {
    TemporaryFolder folder;
    const RunResult result = Texcopy(folder, {},
                                     "typed\r\n" + Chars(105) +
                                         "\r\nend\x1a"
                                         "more\r\n");
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(ReadFile(folder / "output.tex"), "typed\r\n" + Chars(100) + "\r\nend\r\n");
}

TEST(TexcopyExe, FailuresReportTheDosNumber) {
    const FailureCase cases[] = {
        {"missing input", [](const TemporaryFolder&) {}, "missing.txt", 2,
         texcopy::site::kOpenInput},
        {"missing input, output.tex kept",
         [](const TemporaryFolder& folder) { WriteFile(folder / "output.tex", "kept\r\n"); },
         "missing.txt", 2, texcopy::site::kOpenInput},
        {"missing folder", [](const TemporaryFolder&) {}, "nodir\\in.txt", 3,
         texcopy::site::kOpenInput},
        {"output.tex a folder",
         [](const TemporaryFolder& folder) {
             WriteFile(folder / "in.txt", "x\r\n");
             fs::create_directory(folder / "output.tex");
         },
         "in.txt", 5, texcopy::site::kCreateOutput},
    };
    for (const FailureCase& c : cases) {
        TemporaryFolder folder;
        c.arrange(folder);
        const bool outputBefore = fs::is_regular_file(folder / "output.tex");
        const std::string contentBefore = outputBefore ? ReadFile(folder / "output.tex") : "";
        const RunResult result = Texcopy(folder, {c.argument});
        EXPECT_EQ(result.exitCode, static_cast<DWORD>(c.number)) << c.what;
        EXPECT_EQ(result.output, dos::FormatRuntimeError(c.number, c.location)) << c.what;
        if (c.location.offset == texcopy::site::kOpenInput.offset) {
            EXPECT_EQ(fs::exists(folder / "output.tex"), outputBefore) << c.what;
            if (outputBefore) {
                EXPECT_EQ(ReadFile(folder / "output.tex"), contentBefore) << c.what;
            }
        }
    }
}

TEST(TexcopyExe, RefusesToCopyOutputTexOntoItself) {
    TemporaryFolder folder;
    const std::string content = "precious\r\n";
    WriteFile(folder / "output.tex", content);
    const RunResult result = Texcopy(folder, {"output.tex"});
    EXPECT_EQ(result.exitCode, static_cast<DWORD>(texcopy::kRefusedExitCode));
    EXPECT_EQ(result.output, texcopy::kSameFileMessage);
    EXPECT_EQ(ReadFile(folder / "output.tex"), content);
}

}  // namespace
