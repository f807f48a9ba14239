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

    std::string console;

  private:
    support::TemporaryFolder folder_;
};

// Other names by which this platform reaches the file in.txt of the folder (a name in other
// letter case where names are not case sensitive), to add to those every platform has.
std::vector<std::string> PlatformSpellingsOfInput();

}  // namespace wmill::tests
