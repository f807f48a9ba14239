// The test machinery itself under Wine: programs are started and their results taken, and a
// program that takes the keyboard focus gets the keys it types, in order.
#include <gtest/gtest.h>

#include "runner.h"

namespace {

using wintest::Program;
using wintest::RunProgram;
using wintest::TemporaryFolder;

TEST(KeyTyper, TheTypedKeysReachItsOwnWindowInOrder) {
    TemporaryFolder folder;
    const auto result = RunProgram(Program("keytyper.exe"),
                                   {"ctrl:down", "insert:down", "insert:up", "c:down", "c:up",
                                    "insert:down", "insert:up", "ctrl:up"},
                                   folder.path());
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(wintest::WithoutCarriageReturns(result.output),
              "down 0x11\ndown 0x2d\nup 0x2d\ndown 0x43\nup 0x43\ndown 0x2d\nup 0x2d\nup 0x11\n");
}

TEST(KeyTyper, ABadEventIsRefused) {
    TemporaryFolder folder;
    const auto result = RunProgram(Program("keytyper.exe"), {"alt:down"}, folder.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errors.find("bad event 'alt:down'"), std::string::npos) << result.errors;
}

TEST(Runner, ArgumentsAndFoldersReachTheProgramUnchanged) {
    TemporaryFolder folder;
    // keytyper names a bad event exactly as it got it, so quoting can be seen in its report.
    const std::string awkward = "a b\\\" c\\\\";
    const auto result = RunProgram(Program("keytyper.exe"), {awkward}, folder.path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.errors.find("bad event '" + awkward + "'"), std::string::npos)
        << result.errors;
}

}  // namespace
