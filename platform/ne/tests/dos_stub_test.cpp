// The DOS stub of a written module, run by DOSBox: on DOS the file says that it needs Windows
// and ends with exit code 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "modules.h"
#include "support/end_to_end.h"
#include "support/program_runner.h"

namespace ne {
namespace {

TEST(DosStub, SaysTheProgramNeedsWindowsAndEndsWithExitCode1) {
    support::TemporaryFolder folder;
    std::filesystem::create_directory(folder / "c");
    std::filesystem::create_directory(folder / "home");
    std::vector<std::uint8_t> bytes =
        WriteModule(testing::Inputs(testing::FileWritingApplication()));
    support::WriteFile(folder / "c" / "NETEST.EXE", std::string(bytes.begin(), bytes.end()));
    // The batch keeps the program's output and its exit code in files, then ends DOSBox.
    support::WriteFile(folder / "c" / "RUN.BAT",
                       "NETEST.EXE > OUT.TXT\r\n"
                       "IF ERRORLEVEL 2 GOTO OTHER\r\n"
                       "IF ERRORLEVEL 1 ECHO 1> CODE.TXT\r\n"
                       "GOTO END\r\n"
                       ":OTHER\r\n"
                       "ECHO other> CODE.TXT\r\n"
                       ":END\r\n"
                       "exit\r\n");
    support::WriteFile(folder / "dosbox.conf",
                       "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncycles=max\n"
                       "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[autoexec]\n");
    ::setenv("HOME", (folder / "home").c_str(), 1);  // DOSBox keeps its settings there
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    support::Limits limits;
    limits.time = std::chrono::seconds(60);
    support::Result run =
        support::Run(NE_DOSBOX,
                     {"-conf", (folder / "dosbox.conf").string(), "-noconsole", "-c",
                      "mount c " + (folder / "c").string(), "-c", "c:", "-c", "RUN.BAT"},
                     folder.path(), "", limits);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(support::ReadFile(folder / "c" / "OUT.TXT"),
              "This program needs Windows 3.1 or later.\r\n");
    EXPECT_EQ(support::ReadFile(folder / "c" / "CODE.TXT"), "1\r\n");
}

}  // namespace
}  // namespace ne
