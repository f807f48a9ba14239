// The threads of one owner, started, failed and joined in one place: a thread that the system
// cannot give (or that the group's grant refuses) leaves the owner to go on with fewer, or on
// its own thread, never to fail; the first failure thrown by any work of the group is kept and
// rethrown to the owner once every thread is joined.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace wmill {

class ThreadGroup {
  public:
    // No limit beyond what the system gives.
    static constexpr std::size_t kAnyNumber = SIZE_MAX;

    // A group that starts at most `granted` threads in all, the system permitting: a start past
    // them is refused as the system's is, so that tests stand in for a system short of threads.
    // `onFailure`, when given, is called on the failing thread after each failure is kept (to
    // end the other threads' waits, say); it must not throw.
    explicit ThreadGroup(std::size_t granted = kAnyNumber, std::function<void()> onFailure = {})
        : granted_(granted), onFailure_(std::move(onFailure)) {}
    // Waits for every thread still running; a failure kept and not yet given by Join is dropped.
    // An owner whose threads wait for it has them stop first (a group declared after what its
    // threads use is destroyed before that).
    ~ThreadGroup() { JoinAll(); }
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Starts `work` on a thread of its own and gives true; gives false, `work` not run, when no
    // thread can be had (none left to grant, the system's limit reached, or no memory for one).
    // A thread of the group may start more; a failure of `work` is kept (see Join).
    template <typename Work>
    bool Start(Work work);

    // Runs `work` beside the calling thread, to be joined later by Join; when no thread can be
    // had, runs it at once on the calling thread (its failure kept all the same). Gives true
    // when it runs on a thread of its own.
    template <typename Work>
    bool StartOrRun(Work work);

    // Runs `work` on the calling thread and on up to `threads` - 1 threads more, waits for them
    // all, and rethrows the first failure. `work` shares itself out (it takes its pieces from
    // shared state until none is left), since fewer threads than asked for may run it: at the
    // least the calling one. Gives the number of threads that ran it.
    template <typename Work>
    unsigned RunOnUpTo(unsigned threads, Work work);

    // Waits for every thread the group started (those started by its threads meanwhile too),
    // then rethrows the first failure kept since the last Join, if any.
    void Join() {
        JoinAll();
        std::exception_ptr failure;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            failure = std::exchange(failure_, nullptr);
        }
        if (failure != nullptr) {
            std::rethrow_exception(failure);
        }
    }

    // Keeps `failure` when it is the group's first since the last Join, for a failure caught on
    // a thread of the owner's own; then calls onFailure.
    void Keep(std::exception_ptr failure) noexcept {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (failure_ == nullptr) {
                failure_ = std::move(failure);
            }
        }
        if (onFailure_) {
            onFailure_();
        }
    }

    // True when a failure is kept (and not yet given by Join).
    bool Failed() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return failure_ != nullptr;
    }

  private:
    template <typename Work>
    void Guarded(Work& work) noexcept {
        try {
            work();
        } catch (...) {
            Keep(std::current_exception());
        }
    }

    // Joins every thread, those that the threads being joined start as well: a thread that
    // starts another is still in the list, or being joined, while it does.
    void JoinAll() noexcept {
        for (;;) {
            std::thread thread;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (threads_.empty()) {
                    return;
                }
                thread = std::move(threads_.back());
                threads_.pop_back();
            }
            thread.join();
        }
    }

    const std::size_t granted_;
    const std::function<void()> onFailure_;
    std::atomic<std::size_t> asked_ = 0;  // the starts asked for, those refused among them
    mutable std::mutex mutex_;            // guards the threads and the failure
    std::vector<std::thread> threads_;    // started and not yet joined
    std::exception_ptr failure_;          // the first since the last Join
};

template <typename Work>
bool ThreadGroup::Start(Work work) {
    if (asked_.fetch_add(1) >= granted_) {
        return false;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
        // Room first, so that a thread once started is always kept (and joined).
        if (threads_.size() == threads_.capacity()) {
            threads_.reserve(std::max<std::size_t>(8, 2 * threads_.size()));
        }
        threads_.emplace_back([this, work = std::move(work)]() mutable { Guarded(work); });
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

template <typename Work>
bool ThreadGroup::StartOrRun(Work work) {
    // `work` is copied in: a start that fails leaves this one to run.
    if (Start(work)) {
        return true;
    }
    Guarded(work);
    return false;
}

template <typename Work>
unsigned ThreadGroup::RunOnUpTo(unsigned threads, Work work) {
    unsigned running = 1;  // this one
    while (running < threads && Start([&work] { work(); })) {
        ++running;
    }
    Guarded(work);
    Join();
    return running;
}

}  // namespace wmill
