// kbdhost: the real program run in a fresh folder, its output compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kbdhost/kbdhost.h"
#include "models/models.h"
#include "support/program_runner.h"
#include "support/terminal.h"

namespace {

// kbdhost run in a fresh folder, bounded in time and output as every run of a real program.
class Program : public testing::Test {
  protected:
    // Runs kbdhost in the folder with the arguments (split at spaces) and input on standard
    // input; standard output goes to outputFile instead when one is named.
    support::Result Run(const std::string& arguments, const std::string& input,
                        const std::string& outputFile = "") {
        support::Launch launch;
        launch.program = support::Program("kbdhost");
        std::istringstream words(arguments);
        for (std::string word; words >> word;) {
            launch.arguments.push_back(word);
        }
        launch.folder = folder.path();
        launch.inputText = input;
        launch.outputFile = outputFile;
        return support::Run(launch);
    }

    support::TemporaryFolder folder;
};

TEST_F(Program, ConvertsAFileOfEscapes) {
    std::string escaped;
    std::string letters;
    for (unsigned codePoint = 0x410; codePoint <= 0x44F; ++codePoint) {
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\UNICODE{0x%03x}", codePoint);
        escaped += escape + std::string(" \r\n");
        letters += static_cast<char>(codePoint - 0x350);
    }
    const support::Result result = Run("", escaped);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, letters);
    EXPECT_EQ(result.errors, "");
}

// Every code point from U+0000 to U+04FF and a few beyond, one escape a line: each gives its
// code page 1251 byte, '?' where the code page has none, and no byte after U+0000 or U+0450
// is lost.
TEST_F(Program, ConvertsEveryCodePoint) {
    std::vector<unsigned> codePoints;
    for (unsigned codePoint = 0x0000; codePoint <= 0x04FF; ++codePoint) {
        codePoints.push_back(codePoint);
    }
    for (unsigned beyond : {0x2014u, 0x20ACu, 0x2116u, 0x2122u, 0xFFFDu, 0x10401u}) {
        codePoints.push_back(beyond);
    }
    std::string escaped;
    std::string letters;
    for (unsigned codePoint : codePoints) {
        char escape[24];
        std::snprintf(escape, sizeof escape, "\\UNICODE{0x%03x}", codePoint);
        escaped += escape + std::string("\r\n");
        letters += codePoint > 0xFFFF ? '?' : models::Cp1251Byte(codePoint);
    }
    const support::Result result = Run("", escaped);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, letters);
    EXPECT_EQ(result.output.size(), codePoints.size());
    EXPECT_EQ(result.errors, "");
}

// Every sign of code page 866 from 0x80 up, as swconv writes it, comes back as its code page
// 1251 byte where that code page has the sign, and as '?' where it has none: the real swconv
// on a file of all 128 bytes, then kbdhost on what it wrote.
TEST_F(Program, EveryCodePage866SignComesBackFromSwconv) {
    std::string input;
    std::string expected;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        input += static_cast<char>(byte);
        input += "\r\n";
        expected += models::Cp1251Byte(models::Cp866CodePoint(static_cast<unsigned char>(byte)));
    }
    std::FILE* file = std::fopen((folder.path() / "SIGNS.TXT").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(input.data(), 1, input.size(), file), input.size());
    ASSERT_EQ(std::fclose(file), 0);
    support::Launch swconv;
    swconv.program = support::Program("swconv");
    swconv.arguments = {"SIGNS.TXT"};
    swconv.folder = folder.path();
    const support::Result converted = support::Run(swconv);
    ASSERT_EQ(converted.exitCode, 0) << converted.output;
    std::FILE* output = std::fopen((folder.path() / "SIGNSsw.TXT").c_str(), "rb");
    ASSERT_NE(output, nullptr);
    std::string escaped(64 * 1024, '\0');
    escaped.resize(std::fread(escaped.data(), 1, escaped.size(), output));
    ASSERT_EQ(std::fclose(output), 0);

    const support::Result result = Run("", escaped);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, expected);
    // The signs named in the toolkit's guide: №, °, ·, ¤, the non-breaking space, Ў ў Є є Ї ї.
    EXPECT_EQ(expected.substr(0xF0 - 0x80),
              "\xA8\xB8\xAA\xBA\xAF\xBF\xA1\xA2\xB0?\xB7?\xB9\xA4?\xA0");
    EXPECT_EQ(expected.substr(0x30, 3), "???");  // line drawing has no place in code page 1251
}

TEST_F(Program, GivesATextWithoutEscapesBackWhole) {
    std::string text;
    for (int line = 0; line < 5000; ++line) {
        text += "line " + std::to_string(line) + " \xC0\xE0 without escapes\r\n";
    }
    const support::Result result = Run("--also-format=7", text);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, text);
}

TEST_F(Program, ReportsOnStandardError) {
    const support::Result result =
        Run("--report --script=ctrl:down,insert:down,insert:repeat", "\\UNICODE{0x42f}");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "\xDF");
    EXPECT_EQ(result.errors,
              "before the script: formats 1 (CF_TEXT); owner window 1 (kbdhost's); text block "
              "16 bytes\n"
              "conversion at event 3 (insert:repeat:0): formats 1 (CF_TEXT); owner window 1 "
              "(kbdhost's); text block 2 bytes\n");
}

TEST_F(Program, HelpGoesToStandardOutput) {
    const support::Result result = Run("--help", "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, kbdhost::Usage());
}

TEST_F(Program, FailuresEndWithAMessageAndAStatus) {
    struct Failure {
        const char* arguments;
        std::string input;
        int status;
        const char* message;
    };
    for (const Failure& failure : std::vector<Failure>{
             {"--script=ctrl", "x", 2, "kbdhost: event 'ctrl' is not KEY:ACTION"},
             {"--bogus", "x", 2, "kbdhost: unknown argument '--bogus' (try --help)"},
             {"--help=yes", "x", 2, "kbdhost: unknown argument '--help=yes' (try --help)"},
             {"--also-format=7up", "x", 2,
              "kbdhost: --also-format needs a clipboard format from 2 to 65535"},
             {"--script=insert:down:0zzz", "x", 2,
              "kbdhost: event 'insert:down:0zzz': the hook code must be a number"},
             {"", std::string("a\0b", 3), 1, "kbdhost: the input holds a zero byte at offset 1"},
             {"--library=nosuch.so", "x", 1, "kbdhost: cannot load nosuch.so (error 2)"}}) {
        const support::Result result = Run(failure.arguments, failure.input);
        EXPECT_EQ(result.exitCode, failure.status) << failure.arguments;
        EXPECT_EQ(result.errors.rfind(failure.message, 0), 0u) << result.errors;
        EXPECT_EQ(result.output, "");
    }
}

TEST_F(Program, AFullOutputIsAFailure) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const support::Result result = Run("", "\\UNICODE{0x414}", "/dev/full");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "kbdhost: cannot write to standard output\n");
}

// A library planted in the folder the user stands in, under the default name and with its
// module definition, which ends any process that loads it with status 42.
class PlantedLibrary : public testing::Test {
  protected:
    void SetUp() override {
        here = folder.path() / "here";
        std::filesystem::create_directories(here);
        std::filesystem::copy_file(PLANTED_KBDXLAT_PATH, here / "KBDXLAT.so");
        std::filesystem::copy_file(KBDXLAT_DEFINITION_PATH, here / "KBDXLAT.def");
    }

    // Runs program in the planted folder with the example escapes on standard input.
    support::Result RunHere(const std::string& program, std::vector<std::string> arguments = {}) {
        support::Launch launch;
        launch.program = program;
        launch.arguments = std::move(arguments);
        launch.folder = here;
        launch.inputText = "x \\UNICODE{0x414}\\UNICODE{0x430}, y";
        return support::Run(launch);
    }

    // A copy of kbdhost alone in tree/bin, with the simulated system where its build RUNPATH
    // ($ORIGIN/../lib) finds it, and no library beside it.
    std::filesystem::path CopyOfKbdhost() {
        const std::filesystem::path tree = folder.path() / "tree";
        std::filesystem::create_directories(tree / "bin");
        std::filesystem::create_directories(tree / "lib");
        std::filesystem::copy_file(support::Program("kbdhost"), tree / "bin" / "kbdhost");
        std::filesystem::copy_file(WIN16_PATH,
                                   tree / "lib" / std::filesystem::path(WIN16_PATH).filename());
        return tree;
    }

    support::TemporaryFolder folder;
    std::filesystem::path here;
};

TEST_F(PlantedLibrary, IsNotLoadedWhereTheUserStands) {
    const support::Result result = RunHere(support::Program("kbdhost"));
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "\xC4\xE0");
}

TEST_F(PlantedLibrary, IsNotTakenWhenKbdhostsOwnLibraryIsMissing) {
    const std::filesystem::path tree = CopyOfKbdhost();
    const support::Result result = RunHere((tree / "bin" / "kbdhost").string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors.rfind("kbdhost: cannot load KBDXLAT.so (error 2): ", 0), 0u)
        << result.errors;
    EXPECT_NE(result.errors.find("lib/cyrtools/KBDXLAT.so\n"), std::string::npos) << result.errors;
}

TEST_F(PlantedLibrary, TheInstalledLibraryFolderServesWhenNoneIsBesideKbdhost) {
    const std::filesystem::path tree = CopyOfKbdhost();
    const std::filesystem::path installed = tree / "lib" / "cyrtools";
    std::filesystem::create_directories(installed);
    std::filesystem::copy_file(KBDXLAT_PATH, installed / "KBDXLAT.so");
    std::filesystem::copy_file(KBDXLAT_DEFINITION_PATH, installed / "KBDXLAT.def");
    const support::Result result = RunHere((tree / "bin" / "kbdhost").string());
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output, "\xC4\xE0");
}

TEST_F(PlantedLibrary, IsLoadedWhenNamedExactly) {
    for (const char* named : {"--library=KBDXLAT.so", "--library=./KBDXLAT.so"}) {
        const support::Result result = RunHere(support::Program("kbdhost"), {named});
        EXPECT_EQ(result.exitCode, 42) << named;
        EXPECT_EQ(result.output, "planted library loaded\n") << named;
    }
}

// Started bare on a terminal, kbdhost says on standard error what it waits for instead of
// waiting without a word; Ctrl-D on a line of its own ends the (empty) text and the job. The
// run is bounded as every run of a real program in the tests: a minute, files of 1 MiB at most.
TEST(KbdhostProgram, BareOnATerminalSaysWhatItWaitsFor) {
    support::TemporaryFolder folder;
    support::Tmux tmux(folder.path());
    ASSERT_EQ(
        tmux.Start("cd " + folder.path().string() +
                   " && ulimit -f 2048 && timeout --foreground 60 " + support::Program("kbdhost") +
                   "; echo $? > exit.part && mv exit.part exit.code; exec sleep 600"),
        0);
    const std::vector<std::string> said = {
        "kbdhost: reading the text to convert from the terminal; end it with Ctrl-D",
        "on a line of its own (kbdhost --help tells more).",
    };
    std::vector<std::string> rows;
    EXPECT_TRUE(support::Eventually([&] {
        rows = tmux.Rows();
        return rows.size() >= 2 && std::vector<std::string>(rows.begin(), rows.begin() + 2) == said;
    })) << (rows.empty() ? std::string() : rows.front());
    EXPECT_EQ(tmux.Command("send-keys C-d"), 0);
    EXPECT_TRUE(support::Eventually([&] { return std::filesystem::exists(folder / "exit.code"); }));
    EXPECT_EQ(support::ReadFile(folder / "exit.code"), "0\n");
}

}  // namespace
