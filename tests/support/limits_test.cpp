// The bounds of every run of a real program in the tests, shown on runaway, a program that never
// ends by itself (as a faulty wmill caught in a loop would not): it is ended at its limit and
// fails its test with a message naming the limit, without growing a file past the size limit.
// Compiled into the native tests and into the Windows tests alike.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/end_to_end.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <fstream>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uintmax_t kMebibyte = std::uintmax_t{1} << 20;

#ifdef _WIN32
// Windows lets a file grow as far as the program writes it before the runner sees it and ends
// the program: under Wine, a program writing as fast as it can was seen to get 6 to 31 MB past
// the limit. Twice that and more, so that a slow machine does not fail the test.
constexpr std::uintmax_t kFileSizeSlack = 128 * kMebibyte;
#else
// The system refuses the write that would pass the limit.
constexpr std::uintmax_t kFileSizeSlack = 0;
#endif

struct Caught {
    support::Result result;
    std::vector<std::string> failures;  // what the run reported as failures of the test
};

// Runs runaway with the arguments in folder within limits, taking the failures that the run
// reports instead of letting them fail this test.
Caught RunCaught(const std::vector<std::string>& arguments, const support::TemporaryFolder& folder,
                 const support::Limits& limits) {
    ::testing::TestPartResultArray reported;
    Caught caught;
    {
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &reported);
        caught.result =
            support::Run(support::Program("runaway"), arguments, folder.path(), "", limits);
    }
    for (int i = 0; i < reported.size(); ++i) {
        caught.failures.push_back(reported.GetTestPartResult(i).message());
    }
    return caught;
}

// True when the one failure reported holds text.
bool OneFailureSays(const Caught& caught, const std::string& text) {
    return caught.failures.size() == 1 && caught.failures[0].find(text) != std::string::npos;
}

TEST(Limits, AProgramThatNeverEndsIsEndedAtItsTimeLimit) {
    support::TemporaryFolder folder;
    support::Limits limits;
    limits.time = 1s;
    const Caught caught = RunCaught({"wait"}, folder, limits);
    EXPECT_TRUE(caught.result.timedOut);
    EXPECT_EQ(caught.result.exitCode, -1);
    EXPECT_TRUE(OneFailureSays(caught, "time limit of 1000 ms"))
        << ::testing::PrintToString(caught.failures);
}

// The loop of a faulty translator: the output file grows for ever.
TEST(Limits, AFileCannotGrowPastTheSizeLimit) {
    support::TemporaryFolder folder;
    support::Limits limits;
    limits.fileSize = kMebibyte;
    const Caught caught = RunCaught({"file", "out.txt"}, folder, limits);
    EXPECT_TRUE(caught.result.tooMuch);
    EXPECT_FALSE(caught.result.timedOut);
    EXPECT_EQ(caught.result.exitCode, -1);
    EXPECT_TRUE(OneFailureSays(caught, "file size limit of 1048576 bytes"))
        << ::testing::PrintToString(caught.failures);
    const std::uintmax_t size = fs::file_size(folder / "out.txt");
    std::printf("out.txt stopped at %ju bytes, the limit being %ju\n", size, limits.fileSize);
    EXPECT_LE(size, limits.fileSize + kFileSizeSlack);
}

TEST(Limits, StandardOutputIsTakenUpToItsLimit) {
    support::TemporaryFolder folder;
    support::Limits limits;
    limits.captured = kMebibyte;
    const Caught caught = RunCaught({"output"}, folder, limits);
    EXPECT_TRUE(caught.result.tooMuch);
    EXPECT_EQ(caught.result.exitCode, -1);
    EXPECT_EQ(caught.result.output.size(), limits.captured);
    EXPECT_TRUE(OneFailureSays(caught, "more than 1048576 bytes to standard output"))
        << ::testing::PrintToString(caught.failures);
}

// True while the process of that number still runs (a process that ended but was not yet waited
// for counts as ended).
bool StillRuns(unsigned long id) {
#ifdef _WIN32
    const HANDLE process =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        return false;
    }
    DWORD exitCode = 0;
    const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    if (::kill(static_cast<pid_t>(id), 0) != 0) {
        return errno != ESRCH;
    }
    std::ifstream status("/proc/" + std::to_string(id) + "/stat");
    std::string number, name, state;
    status >> number >> name >> state;
    return state != "Z";
#endif
}

// A program that ends but leaves a process behind holding its output: the run is over when the
// program ends, and that process is ended with it instead of keeping the test waiting.
TEST(Limits, WhatAProgramLeavesRunningIsEndedWithIt) {
    support::TemporaryFolder folder;
    support::Limits limits;
    limits.time = 60s;
    const Caught caught = RunCaught({"spawn"}, folder, limits);
    EXPECT_FALSE(caught.result.timedOut);
    EXPECT_EQ(caught.result.exitCode, 0);
    EXPECT_TRUE(caught.failures.empty()) << ::testing::PrintToString(caught.failures);
    const unsigned long child = std::stoul(support::ReadFile(folder / "child.pid"));
    bool ended = false;
    for (int look = 0; look < 500 && !ended;
         ++look) {  // the end of a killed process takes a moment
        ended = !StillRuns(child);
        if (!ended) {
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_TRUE(ended) << "process " << child << " still runs";
}

TEST(TemporaryFolder, GoesWithEverythingInItHoweverTheTestEnds) {
    fs::path path;
    try {
        support::TemporaryFolder folder;
        path = folder.path();
        fs::create_directories(folder / "locked" / "inner");
        support::WriteFile(folder / "locked" / "inner" / "file.txt", "text");
        fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        throw std::runtime_error("the test ends early");
    } catch (const std::runtime_error&) {
    }
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
