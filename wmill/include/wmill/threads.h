// The threads of one owner, started, failed and joined in one place: a thread that the system
// cannot give (or that the group's grant refuses) leaves the owner to go on with fewer, or on
// its own thread, never to fail; the first failure thrown by any work of the group is kept and
// rethrown to the owner once every thread is joined. Threads that live across many short runs
// (a fuzz target's) are kept in a ThreadPool, which a group draws from.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace wmill {

// The stack of a thread that the groups start: their works walk no deep recursion and hold
// no large arrays but a line or two (TextLine, 4 KiB); every test and dictionaries of a
// million keys, of 3,000-byte keys and of nested chains run with stacks of 48 KiB. The
// system's default (8 MiB on Linux) is the largest use of address space where a limit is set
// on it, and threads that cannot be had leave wmill with fewer. Builds with a sanitizer,
// whose frames are several times larger, keep the default; so does Windows, whose
// std::thread gives no way to set it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr std::size_t kThreadStackBytes = 0;  // the system's default
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr std::size_t kThreadStackBytes = 0;
#else
inline constexpr std::size_t kThreadStackBytes = 256 * 1024;
#endif
#else
inline constexpr std::size_t kThreadStackBytes = 256 * 1024;
#endif

// A thread as std::thread starts it (and as it fails to: std::system_error, or
// std::bad_alloc), with a stack of kThreadStackBytes where the system lets it be set.
class Thread {
  public:
    template <typename Work>
    explicit Thread(Work work) {
#if defined(_WIN32)
        thread_ = std::thread(std::move(work));
#else
        auto held = std::make_unique<std::function<void()>>(std::move(work));
        pthread_attr_t attributes;
        int error = pthread_attr_init(&attributes);
        if (error == 0) {
            // A size the system refuses (below its least) leaves its default.
            if (kThreadStackBytes != 0) {
                static_cast<void>(pthread_attr_setstacksize(&attributes, kThreadStackBytes));
            }
            error = pthread_create(&thread_, &attributes, &Thread::Begin, held.get());
            pthread_attr_destroy(&attributes);
        }
        if (error != 0) {
            throw std::system_error(error, std::generic_category(), "thread");
        }
        static_cast<void>(held.release());  // the thread's, which deletes it
#endif
    }
    Thread(Thread&& other) noexcept {
        *this = std::move(other);
    }
    Thread& operator=(Thread&& other) noexcept {
#if defined(_WIN32)
        thread_ = std::move(other.thread_);
#else
        thread_ = other.thread_;
        joinable_ = std::exchange(other.joinable_, false);
#endif
        return *this;
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    // A thread is always joined before it goes.
    ~Thread() = default;

    void join() {
#if defined(_WIN32)
        thread_.join();
#else
        if (std::exchange(joinable_, false)) {
            static_cast<void>(pthread_join(thread_, nullptr));
        }
#endif
    }

  private:
#if defined(_WIN32)
    std::thread thread_;
#else
    static void* Begin(void* argument) {
        const std::unique_ptr<std::function<void()>> work(
            static_cast<std::function<void()>*>(argument));
        (*work)();  // never throws: the groups' works keep their failures
        return nullptr;
    }

    pthread_t thread_{};
    bool joinable_ = true;
#endif
};

// Threads kept between the runs that use them: a thread whose work ends waits in the pool for
// the next work instead of ending, so that a caller of many short runs (a fuzz target) does not
// pay for a thread's start and end in every run.
class ThreadPool {
  public:
    ThreadPool() = default;
    // Ends the threads, which must all be idle (every group that used the pool joined).
    ~ThreadPool() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        for (const std::unique_ptr<Worker>& worker : workers_) {
            worker->wake.notify_one();
        }
        for (Thread& thread : threads_) {
            thread.join();
        }
    }
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Runs `work`, which must not throw, on an idle thread of the pool, or on a new one that the
    // pool keeps; false, `work` not run, when no thread can be had. Then calls `finished` (which
    // must not throw either) on that thread, once it is idle again, so that work given after
    // `finished` finds it idle.
    bool Run(std::function<void()> work, std::function<void()> finished) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            Worker* const worker = idle_.back();
            idle_.pop_back();
            worker->work = std::move(work);
            worker->finished = std::move(finished);
            worker->wake.notify_one();
            return true;
        }
        try {
            // Room first, so that a thread once started is always kept, and goes idle without
            // allocating.
            workers_.reserve(workers_.size() + 1);
            threads_.reserve(threads_.size() + 1);
            idle_.reserve(workers_.size() + 1);
            auto worker = std::make_unique<Worker>();
            worker->work = std::move(work);
            worker->finished = std::move(finished);
            threads_.emplace_back([this, serving = worker.get()] { Serve(*serving); });
            workers_.push_back(std::move(worker));
        } catch (const std::system_error&) {
            return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

  private:
    struct Worker {
        std::function<void()> work;  // given and not yet taken
        std::function<void()> finished;
        std::condition_variable wake;
    };

    // A thread's life: runs each work it is given, then waits idle for the next.
    void Serve(Worker& worker) {
        for (;;) {
            std::function<void()> work;
            std::function<void()> finished;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                worker.wake.wait(lock, [&] { return worker.work != nullptr || ending_; });
                if (worker.work == nullptr) {
                    return;
                }
                work = std::move(worker.work);
                finished = std::move(worker.finished);
                worker.work = nullptr;
                worker.finished = nullptr;
            }
            work();
            work = nullptr;  // what it holds goes before the thread is given more
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                idle_.push_back(&worker);  // room reserved: cannot throw
            }
            if (finished) {
                finished();
            }
        }
    }

    std::mutex mutex_;  // guards everything below
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Worker*> idle_;
    std::vector<Thread> threads_;
    bool ending_ = false;
};

class ThreadGroup {
  public:
    // No limit beyond what the system gives.
    static constexpr std::size_t kAnyNumber = SIZE_MAX;

    // A group that starts at most `granted` threads in all, the system permitting: a start past
    // them is refused as the system's is, so that tests stand in for a system short of threads.
    // `onFailure`, when given, is called on the failing thread after each failure is kept (to
    // end the other threads' waits, say); it must not throw. With `pool`, which must outlive
    // the group, the threads are the pool's: taken from it, and given back when their work ends.
    explicit ThreadGroup(std::size_t granted = kAnyNumber, std::function<void()> onFailure = {},
                         ThreadPool* pool = nullptr)
        : granted_(granted), onFailure_(std::move(onFailure)), pool_(pool) {}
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
    // starts another is still in the list, or being joined (or its work counted as running in
    // the pool), while it does.
    void JoinAll() noexcept {
        if (pool_ != nullptr) {
            std::unique_lock<std::mutex> lock(mutex_);
            allDone_.wait(lock, [this] { return running_ == 0; });
            return;
        }
        for (;;) {
            std::optional<Thread> thread;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (threads_.empty()) {
                    return;
                }
                thread.emplace(std::move(threads_.back()));
                threads_.pop_back();
            }
            thread->join();
        }
    }

    // Counts one work of the pool's threads as done; the last wakes Join. Nothing of the group
    // is touched once the lock is let go, since the group may then end.
    void Finished() noexcept {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (--running_ == 0) {
            allDone_.notify_all();
        }
    }

    const std::size_t granted_;
    const std::function<void()> onFailure_;
    ThreadPool* const pool_;
    std::atomic<std::size_t> asked_ = 0;  // the starts asked for, those refused among them
    mutable std::mutex mutex_;            // guards everything below
    std::vector<Thread> threads_;         // started and not yet joined (without a pool)
    std::size_t running_ = 0;             // works given to the pool's threads and not done
    std::condition_variable allDone_;     // running_ came down to 0
    std::exception_ptr failure_;          // the first since the last Join
};

template <typename Work>
bool ThreadGroup::Start(Work work) {
    if (asked_.fetch_add(1) >= granted_) {
        return false;
    }
    if (pool_ != nullptr) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++running_;
        }
        // The work goes before Finished, which the pool calls once the thread is idle again:
        // nothing the work holds outlives the group, and a group that follows this one finds
        // the thread idle.
        auto task = [this, held = std::optional<Work>(std::move(work))]() mutable {
            Guarded(*held);
            held.reset();
        };
        if (pool_->Run(std::move(task), [this] { Finished(); })) {
            return true;
        }
        Finished();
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
