// kbdhost: the real program run in a fresh folder, its output compared byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kbdhost/kbdhost.h"

namespace {

struct Result {
    int status;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class Program : public testing::Test {
  protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("kbdhost-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs kbdhost in the folder with input on standard input.
    Result Run(const std::string& arguments, const std::string& input,
               const std::string& redirectOut = "") {
        {
            std::ofstream file(folder / "in.txt", std::ios::binary);
            file << input;
        }
        const std::string out = redirectOut.empty() ? "out.txt" : redirectOut;
        const std::string command = "cd '" + folder.string() + "' && '" KBDHOST_PATH "' " +
                                    arguments + " < in.txt > " + out + " 2> err.txt";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(folder / "out.txt"),
                ReadFile(folder / "err.txt")};
    }

    std::filesystem::path folder;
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
    const Result result = Run("", escaped);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, letters);
    EXPECT_EQ(result.err, "");
}

TEST_F(Program, GivesATextWithoutEscapesBackWhole) {
    std::string text;
    for (int line = 0; line < 5000; ++line) {
        text += "line " + std::to_string(line) + " \xC0\xE0 without escapes\r\n";
    }
    const Result result = Run("--also-format=7", text);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, text);
}

TEST_F(Program, ReportsOnStandardError) {
    const Result result =
        Run("--report --script=ctrl:down,insert:down,insert:repeat", "\\UNICODE{0x42f}");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "\xDF");
    EXPECT_EQ(result.err,
              "before the script: formats 1 (CF_TEXT); owner window 1 (kbdhost's); text block "
              "16 bytes\n"
              "conversion at event 3 (insert:repeat:0): formats 1 (CF_TEXT); owner window 1 "
              "(kbdhost's); text block 2 bytes\n");
}

TEST_F(Program, HelpGoesToStandardOutput) {
    const Result result = Run("--help", "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kbdhost::Usage());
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
             {"", std::string("a\0b", 3), 1, "kbdhost: the input holds a zero byte at offset 1"},
             {"--library=nosuch.so", "x", 1, "kbdhost: cannot load nosuch.so (error 2)"}}) {
        const Result result = Run(failure.arguments, failure.input);
        EXPECT_EQ(result.status, failure.status) << failure.arguments;
        EXPECT_EQ(result.err.rfind(failure.message, 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(Program, AFullOutputIsAFailure) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    const Result result = Run("", "\\UNICODE{0x414}", "/dev/full");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "kbdhost: cannot write to standard output\n");
}

}  // namespace
