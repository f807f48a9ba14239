// The fixture of the end-to-end tests of wmill: the real binary, run in a fresh temporary folder
// on the native build and on the Windows build alike, its console text and files compared byte
// for byte. The cases every platform shares are in wmill_end_to_end_test.cpp; each platform
// adds its own beside its runner.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/end_to_end.h"

namespace wmill::tests {

inline const std::string kBanner = "Wordmill 0.01 Alpha\nWritten by the cyrtools developers\n\n";

class WmillBinary : public ::testing::Test {
  protected:
    void Write(const std::string& name, const std::string& bytes) {
        support::WriteFile(folder_ / name, bytes);
    }
    std::string Read(const std::string& name) { return support::ReadFile(folder_ / name); }
    bool Exists(const std::string& name) { return std::filesystem::exists(folder_ / name); }
    std::filesystem::path Path(const std::string& name) { return folder_ / name; }

    // Runs wmill in the folder; returns its exit code and leaves its console text, with LF line
    // ends, in `console`. The error stream must hold `errors` (with LF line ends), by default
    // nothing.
    int RunWmill(const std::vector<std::string>& arguments, const std::string& errors = "") {
        const support::Result result =
            support::Run(support::Program("wmill"), arguments, folder_.path());
        EXPECT_EQ(support::ConsoleLines(result.errors), errors);
        console = support::ConsoleLines(result.output);
        return result.exitCode;
    }

    // One run that fails before it writes any output: its arguments, its console text after
    // the banner, and its one line on standard error (LF line ends).
    struct FailureRow {
        std::vector<std::string> arguments;
        std::string consoleAfterBanner;
        std::string errors;
    };

    // Runs each row in a folder that holds dict.txt, in.txt, an earlier out.txt and a folder
    // named folder; each must end with status 1, its console text and its standard error line,
    // and leave every file byte for byte as it was.
    void ExpectFailures(const std::vector<FailureRow>& rows) {
        const std::string earlier = "earlier result\r\n";
        Write("dict.txt", "a b\n");
        Write("in.txt", "a\n");
        Write("out.txt", earlier);
        std::filesystem::create_directory(Path("folder"));
        for (const FailureRow& row : rows) {
            const std::string what = ::testing::PrintToString(row.arguments);
            EXPECT_EQ(RunWmill(row.arguments, row.errors), 1) << what;
            EXPECT_EQ(console, kBanner + row.consoleAfterBanner) << what;
            EXPECT_EQ(Read("out.txt"), earlier) << what;
            EXPECT_EQ(Read("dict.txt"), "a b\n") << what;
            EXPECT_EQ(Read("in.txt"), "a\n") << what;
            EXPECT_TRUE(std::filesystem::is_empty(Path("folder"))) << what;
        }
    }

    // The console line of a dictionary read in full.
    static std::string DictionaryRead(const std::string& name = "dict.txt") {
        return "Reading dictionary " + name + "... done.\n";
    }

    std::string console;

  private:
    support::TemporaryFolder folder_;
};

// Other names by which this platform reaches the file in.txt of the folder (a name in other
// letter case where names are not case sensitive), to add to those every platform has.
std::vector<std::string> PlatformSpellingsOfInput();

}  // namespace wmill::tests
