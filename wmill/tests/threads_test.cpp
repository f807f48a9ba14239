// The thread group: work started beside the caller or shared out over several threads gets
// done whatever number of threads is granted (none among them), the first failure is the one
// rethrown once all are joined, and threads started by the group's own threads are joined too;
// all of it with threads of the group's own and with those of a pool, which keeps them for the
// next group.
#include "wmill/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace wmill {
namespace {

// Pieces of work taken from one counter, as RunOnUpTo's work shares itself out.
struct SharedWork {
    static constexpr unsigned kPieces = 1000;
    std::atomic<unsigned> next = 0;
    std::atomic<unsigned> done = 0;
    std::atomic<unsigned> sum = 0;

    void operator()() {
        for (unsigned piece = next++; piece < kPieces; piece = next++) {
            sum += piece;
            ++done;
        }
    }
};

TEST(ThreadGroup, RunOnUpToDoesAllTheWorkOnTheThreadsGranted) {
    struct Case {
        unsigned asked;
        std::size_t granted;
        unsigned expectedThreads;
    };
    const Case cases[] = {
        {1, ThreadGroup::kAnyNumber, 1},  // the calling thread alone
        {4, ThreadGroup::kAnyNumber, 4},
        {4, 0, 1},  // no thread granted: the calling one does it all
        {4, 2, 3},  // fewer than asked: those granted, and the calling one
        {3, 5, 3},
    };
    ThreadPool pool;
    for (ThreadPool* const threads : {static_cast<ThreadPool*>(nullptr), &pool}) {
        for (const Case& test : cases) {
            SCOPED_TRACE(std::to_string(test.asked) + " asked, " + std::to_string(test.granted) +
                         " granted" + (threads != nullptr ? ", a pool's threads" : ""));
            ThreadGroup group(test.granted, {}, threads);
            SharedWork work;
            EXPECT_EQ(group.RunOnUpTo(test.asked, [&work] { work(); }), test.expectedThreads);
            EXPECT_EQ(work.done, SharedWork::kPieces);
            EXPECT_EQ(work.sum, SharedWork::kPieces * (SharedWork::kPieces - 1) / 2);
        }
    }
}

TEST(ThreadGroup, APoolKeepsItsThreadsForTheGroupsThatFollow) {
    ThreadPool pool;
    std::set<std::thread::id> first;  // the threads of the first group
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("group " + std::to_string(round));
        std::mutex mutex;
        std::set<std::thread::id> used;
        std::atomic<unsigned> waiting = 0;
        ThreadGroup group(ThreadGroup::kAnyNumber, {}, &pool);
        // Each work waits until all three run, so that three threads are used every time.
        for (int work = 0; work < 3; ++work) {
            ASSERT_TRUE(group.Start([&] {
                ++waiting;
                while (waiting < 3) {
                    std::this_thread::yield();
                }
                const std::lock_guard<std::mutex> lock(mutex);
                used.insert(std::this_thread::get_id());
            }));
        }
        group.Join();
        EXPECT_EQ(used.size(), 3u);
        if (round == 0) {
            first = used;
        } else {
            EXPECT_EQ(used, first) << "not the pool's threads";
        }
    }
}

TEST(ThreadGroup, WorkBesideTheCallerRunsOnItsThreadWhenNoneIsGranted) {
    for (const std::size_t granted : {std::size_t{0}, std::size_t{1}, ThreadGroup::kAnyNumber}) {
        SCOPED_TRACE(std::to_string(granted) + " granted");
        ThreadGroup group(granted);
        const std::thread::id caller = std::this_thread::get_id();
        std::thread::id ranOn;
        const bool beside = group.StartOrRun([&ranOn] { ranOn = std::this_thread::get_id(); });
        group.Join();
        EXPECT_EQ(beside, granted > 0);
        EXPECT_EQ(ranOn == caller, granted == 0);
        // Start alone reports that no thread could be had, and runs nothing then.
        bool ran = false;
        const bool started = group.Start([&ran] { ran = true; });
        group.Join();
        EXPECT_EQ(started, granted > 1);
        EXPECT_EQ(ran, started);
    }
}

TEST(ThreadGroup, TheFirstFailureIsRethrownOnceAllAreJoined) {
    ThreadPool pool;
    for (ThreadPool* const threads : {static_cast<ThreadPool*>(nullptr), &pool}) {
        SCOPED_TRACE(threads != nullptr ? "a pool's threads" : "the group's own threads");
        std::atomic<unsigned> failuresSeen = 0;
        ThreadGroup group(
            ThreadGroup::kAnyNumber, [&failuresSeen] { ++failuresSeen; }, threads);
        std::atomic<bool> firstKept = false;
        std::atomic<bool> lastEnded = false;
        ASSERT_TRUE(group.Start([] { throw std::runtime_error("first"); }));
        ASSERT_TRUE(group.Start([&] {
            while (!group.Failed()) {
                std::this_thread::yield();
            }
            firstKept = true;
            throw std::runtime_error("second");
        }));
        ASSERT_TRUE(group.Start([&] {
            while (!firstKept) {
                std::this_thread::yield();
            }
            lastEnded = true;
        }));
        try {
            group.Join();
            ADD_FAILURE() << "no failure rethrown";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(std::string(failure.what()), "first");
        }
        EXPECT_TRUE(lastEnded);  // rethrown only once every thread ended
        EXPECT_EQ(failuresSeen, 2u);
        EXPECT_FALSE(group.Failed());
        // Given once: the group starts afresh.
        EXPECT_NO_THROW(group.Join());
        // A failure on the calling thread, in the work it shares, is rethrown the same way.
        std::atomic<unsigned> runs = 0;
        EXPECT_THROW(group.RunOnUpTo(3,
                                     [&runs] {
                                         if (runs++ == 0) {
                                             throw std::length_error("shared");
                                         }
                                     }),
                     std::length_error);
        EXPECT_EQ(runs, 3u);
    }
}

TEST(ThreadGroup, ThreadsStartedByItsThreadsAreJoinedToo) {
    struct Case {
        std::size_t granted;
        unsigned expectedRuns;  // the first and its descendants
    };
    ThreadPool pool;
    for (ThreadPool* const threads : {static_cast<ThreadPool*>(nullptr), &pool}) {
        for (const Case test : {Case{ThreadGroup::kAnyNumber, 1 + 4 + 16}, Case{3, 3}}) {
            SCOPED_TRACE(std::to_string(test.granted) + " granted" +
                         (threads != nullptr ? ", a pool's threads" : ""));
            ThreadGroup group(test.granted, {}, threads);
            std::atomic<unsigned> runs = 0;
            // Each thread starts four more, two generations deep.
            std::function<void(int)> spawn = [&](int depth) {
                ++runs;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                for (int child = 0; depth < 2 && child < 4; ++child) {
                    group.Start([&spawn, depth] { spawn(depth + 1); });
                }
            };
            ASSERT_TRUE(group.Start([&spawn] { spawn(0); }));
            group.Join();
            EXPECT_EQ(runs, test.expectedRuns);
        }
    }
}

TEST(ThreadGroup, TheDestructorJoinsWhatIsStillRunning) {
    std::atomic<bool> ended = false;
    {
        ThreadGroup group;
        ASSERT_TRUE(group.Start([&ended] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = true;
        }));
        group.Start([] { throw std::runtime_error("dropped"); });
    }
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace wmill
