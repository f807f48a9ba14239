// Under the sanitizers, a child process that leaks or meets undefined behaviour must fail the
// end-to-end tests that ran it: it ends with a failure status and reports on standard error.
// Both a fault matrix run (under peak_memory) and a plain end-to-end run are checked.
#include <gtest/gtest.h>

#include <string>

#include "runner.h"
#include "support/program_runner.h"

namespace {

// Runs the canary doing the given wrong (or none) in a fresh folder.
faults::Outcome RunCanary(const std::string& mode) {
    faults::Folder folder;
    faults::Launch launch;
    launch.program = CANARY_BINARY;
    launch.arguments = {mode};
    launch.folder = folder.path();
    return faults::RunToEnd(launch);
}

TEST(SanitizedChildren, ACleanRunIsSilent) {
    const faults::Outcome outcome = RunCanary("clean");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.errors, "");
}

TEST(SanitizedChildren, ALeakFailsTheRun) {
    const faults::Outcome outcome = RunCanary("leak");
    EXPECT_TRUE(outcome.exitCode != 0 || outcome.signal != 0);
    EXPECT_NE(outcome.errors.find("LeakSanitizer"), std::string::npos) << outcome.errors;

    support::TemporaryFolder folder;
    const support::Result result = support::Run(CANARY_BINARY, {"leak"}, folder.path());
    EXPECT_TRUE(result.exitCode != 0 || result.signal != 0);
}

TEST(SanitizedChildren, UndefinedBehaviourFailsTheRun) {
    const faults::Outcome outcome = RunCanary("undefined");
    EXPECT_TRUE(outcome.exitCode != 0 || outcome.signal != 0);
    EXPECT_NE(outcome.errors.find("runtime error"), std::string::npos) << outcome.errors;

    support::TemporaryFolder folder;
    const support::Result result = support::Run(CANARY_BINARY, {"undefined"}, folder.path());
    EXPECT_TRUE(result.exitCode != 0 || result.signal != 0);
}

}  // namespace
