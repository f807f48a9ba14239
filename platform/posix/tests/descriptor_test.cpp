// The descriptor helpers on real descriptors: ownership, writing everything or saying why
// not, and files kept off the standard descriptors.
#include "posix/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace posix {
namespace {

bool IsOpen(int descriptor) {
    return ::fcntl(descriptor, F_GETFD) >= 0;
}

TEST(Descriptor, OwnsOneDescriptorUntilReleasedOrClosed) {
    int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        Descriptor owner(raw);
        Descriptor moved(std::move(owner));
        EXPECT_EQ(moved.get(), raw);
    }
    EXPECT_FALSE(IsOpen(raw));  // closed by the owner it was moved to

    raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    Descriptor released(raw);
    EXPECT_EQ(released.Release(), raw);
    EXPECT_TRUE(IsOpen(raw));
    Descriptor closing(raw);
    EXPECT_TRUE(closing.Close());
    EXPECT_FALSE(IsOpen(raw));
    EXPECT_FALSE(closing.Close());  // nothing left to close
    EXPECT_EQ(errno, EBADF);
}

// What `write` puts into a pipe that another thread reads to its end; `written` is its
// result. Far more than a pipe holds, so that the writes stop short and go on.
std::string ThroughPipe(const std::function<bool(int)>& write, bool& written) {
    int ends[2];
    written = false;
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t count; (count = ReadSome(reading.get(), buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(count));
        }
    });
    written = write(writing.get());
    EXPECT_TRUE(writing.Close());
    reader.join();
    return received;
}

TEST(WriteAll, DeliversEveryByteThroughPartialWrites) {
    std::string sent(4 << 20, '\0');
    for (std::size_t index = 0; index < sent.size(); ++index) {
        sent[index] = static_cast<char>(index * 7 + index / 4096);
    }
    bool written = false;
    const std::string received = ThroughPipe(
        [&](int descriptor) { return WriteAll(descriptor, sent.data(), sent.size()); }, written);
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == sent);
}

TEST(WriteGathered, DeliversEveryPieceInOrderThroughPartialWrites) {
    // Pieces of every size, empty ones among them, more than one call takes, so that writes
    // stop short within a piece and between pieces.
    std::vector<std::string> texts;
    std::string sent;
    for (std::size_t index = 0; index < 150; ++index) {
        std::string text(index % 5 == 0 ? 0 : (index * 7919) % 90000, '\0');
        for (std::size_t at = 0; at < text.size(); ++at) {
            text[at] = static_cast<char>(index + at * 13);
        }
        sent += text;
        texts.push_back(std::move(text));
    }
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    bool written = false;
    const std::string received = ThroughPipe(
        [&](int descriptor) { return WriteGathered(descriptor, pieces.data(), pieces.size()); },
        written);
    EXPECT_TRUE(written);
    EXPECT_TRUE(received == sent);
}

// The signals that interrupted the writer of ThroughInterruptedPipe.
std::atomic<unsigned> interruptions{0};

extern "C" void CountInterruption(int) {
    interruptions.fetch_add(1, std::memory_order_relaxed);
}

// What `write` puts into a pipe whose reader takes a little at a time, while another thread
// interrupts the writer again and again with a signal whose handler restarts no call: a write
// that has put some bytes into the full pipe then returns short, and one that has put none
// fails with EINTR, so that the writes stop short many times within one piece and between
// pieces. Gives the pipe's bytes; `written` is the result of `write`. Past `limit` bytes the
// reader leaves, so that a writer that sends bytes again fails (EPIPE) instead of filling
// memory.
std::string ThroughInterruptedPipe(const std::function<bool(int)>& write, std::size_t limit,
                                   bool& written) {
    written = false;
    struct sigaction ignoring {};
    ignoring.sa_handler = SIG_IGN;
    sigemptyset(&ignoring.sa_mask);
    struct sigaction previousPipe {};
    if (::sigaction(SIGPIPE, &ignoring, &previousPipe) != 0) {
        ADD_FAILURE() << "cannot ignore SIGPIPE";
        return {};
    }
    struct sigaction action {};
    action.sa_handler = CountInterruption;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: an interrupted write returns what it has done
    struct sigaction previous {};
    if (::sigaction(SIGUSR2, &action, &previous) != 0) {
        ADD_FAILURE() << "no signal handler";
        return {};
    }
    interruptions = 0;
    int ends[2];
    if (::pipe(ends) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    std::string received;
    std::thread reader([&] {
        char buffer[1500];  // far less than the pipe holds: the writer waits on it often
        for (ssize_t count; received.size() <= limit &&
                            (count = ReadSome(reading.get(), buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(count));
        }
        EXPECT_TRUE(reading.Close());
    });
    std::atomic<bool> done = false;
    const pthread_t writer = ::pthread_self();
    std::thread interrupter([&] {
        while (!done) {
            ::pthread_kill(writer, SIGUSR2);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    written = write(writing.get());
    done = true;
    interrupter.join();
    EXPECT_TRUE(writing.Close());
    reader.join();
    // Every signal sent to this thread has been taken by the time its joins return.
    EXPECT_EQ(::sigaction(SIGUSR2, &previous, nullptr), 0);
    EXPECT_EQ(::sigaction(SIGPIPE, &previousPipe, nullptr), 0);
    EXPECT_GT(interruptions.load(), 0u) << "the writes were never interrupted";
    return received;
}

// Interrupted writes that stop short, once or many times within one piece, go on from the
// byte after the last one written: every byte arrives once and in order.
TEST(WriteGathered, DeliversEveryByteInOrderThroughInterruptedWrites) {
    std::vector<std::string> texts;
    std::string sent;
    for (std::size_t index = 0; index < 120; ++index) {
        // Pieces of a few bytes up to several times what the pipe holds; some empty.
        std::string text(index % 7 == 0 ? 0 : (index * 104'729) % 400'000, '\0');
        for (std::size_t at = 0; at < text.size(); ++at) {
            text[at] = static_cast<char>(index * 31 + at * 13 + at / 251);
        }
        sent += text;
        texts.push_back(std::move(text));
    }
    const std::vector<std::string_view> pieces(texts.begin(), texts.end());
    std::string large(4 << 20, '\0');  // some 70 times what the pipe holds
    for (std::size_t at = 0; at < large.size(); ++at) {
        large[at] = static_cast<char>(at * 7 + at / 4093);
    }
    const std::string_view largePiece = large;
    struct Case {
        const char* name;
        std::function<bool(int)> write;
        std::string expected;
    };
    const Case cases[] = {
        {"one piece by WriteAll",
         [&](int descriptor) { return WriteAll(descriptor, sent.data(), sent.size()); }, sent},
        {"many pieces by WriteGathered",
         [&](int descriptor) { return WriteGathered(descriptor, pieces.data(), pieces.size()); },
         sent},
        {"one large piece by WriteGathered",
         [&](int descriptor) { return WriteGathered(descriptor, &largePiece, 1); }, large},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        bool written = false;
        const std::string received =
            ThroughInterruptedPipe(test.write, test.expected.size(), written);
        EXPECT_TRUE(written);
        ASSERT_EQ(received.size(), test.expected.size());
        EXPECT_TRUE(received == test.expected);
    }
}

TEST(WriteGathered, FailureKeepsItsReasonInErrno) {
    const std::string_view pieces[] = {"", "text", "more"};
    Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    errno = 0;
    EXPECT_FALSE(WriteGathered(full.get(), pieces, 3));
    EXPECT_EQ(errno, ENOSPC);
    Descriptor readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(readOnly.valid());
    errno = 0;
    EXPECT_FALSE(WriteGathered(readOnly.get(), pieces, 3));
    EXPECT_EQ(errno, EBADF);
    // Nothing to write is no write at all, and no failure.
    EXPECT_TRUE(WriteGathered(readOnly.get(), pieces, 1));
}

TEST(WriteAll, FailureKeepsItsReasonInErrno) {
    struct Case {
        const char* path;
        int flags;
        int error;
    };
    const Case cases[] = {
        {"/dev/full", O_WRONLY, ENOSPC},
        {"/dev/null", O_RDONLY, EBADF},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        Descriptor descriptor(::open(test.path, test.flags | O_CLOEXEC));
        ASSERT_TRUE(descriptor.valid());
        errno = 0;
        EXPECT_FALSE(WriteAll(descriptor.get(), "text", 4));
        EXPECT_EQ(errno, test.error);
    }
}

TEST(AboveStandardStreams, MovesAFileOffAClosedStandardDescriptor) {
    // With standard input closed, the next file opened takes descriptor 0.
    Descriptor savedInput(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
    ASSERT_TRUE(savedInput.valid());
    ASSERT_EQ(::close(STDIN_FILENO), 0);
    const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int moved = AboveStandardStreams(opened);
    const bool inputLeftClosed = !IsOpen(STDIN_FILENO);
    ASSERT_EQ(::dup2(savedInput.get(), STDIN_FILENO), STDIN_FILENO);
    EXPECT_EQ(opened, STDIN_FILENO);
    EXPECT_GT(moved, STDERR_FILENO);
    EXPECT_TRUE(inputLeftClosed);
    EXPECT_TRUE(Descriptor(moved).Close());

    // A descriptor already above them, and a failed open, pass through unchanged.
    Descriptor above(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(AboveStandardStreams(above.get()), above.get());
    errno = ENOENT;
    EXPECT_EQ(AboveStandardStreams(-1), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A file in a folder of its own, both removed whatever the test's outcome.
class TemporaryFile {
  public:
    TemporaryFile() {
        char pattern[] = "/tmp/descriptor_test.XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            folder_ = pattern;
            path_ = folder_ + "/file";
        }
    }
    ~TemporaryFile() {
        if (!folder_.empty()) {
            ::unlink(path_.c_str());
            ::rmdir(folder_.c_str());
        }
    }
    const std::string& path() const { return path_; }

  private:
    std::string folder_;
    std::string path_;
};

struct stat StatusOf(int descriptor) {
    struct stat status {};
    EXPECT_EQ(::fstat(descriptor, &status), 0);
    return status;
}

TEST(WriteAhead, ALargeFileKeepsItsBytesAndSizeAndGetsNoSpaceBeyondThem) {
    const TemporaryFile file;
    ASSERT_FALSE(file.path().empty());
    Descriptor descriptor(
        ::open(file.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(descriptor.valid());
    // Writes of uneven sizes past the point where reservations begin, ending off a step.
    std::string sent;
    WriteAhead ahead;
    for (std::size_t index = 0; sent.size() < 3 * WriteAhead::kStart + 12345; ++index) {
        const std::string chunk(40000 + index % 7 * 1000, static_cast<char>('a' + index % 26));
        ahead.BeforeWrite(descriptor.get(), chunk.size());
        ASSERT_TRUE(WriteAll(descriptor.get(), chunk.data(), chunk.size()));
        sent += chunk;
        // The size is only ever what was written, reserved space or not.
        ASSERT_EQ(static_cast<std::size_t>(StatusOf(descriptor.get()).st_size), sent.size());
    }
    ahead.Release(descriptor.get());
    const struct stat status = StatusOf(descriptor.get());
    EXPECT_EQ(static_cast<std::size_t>(status.st_size), sent.size());
    // The rest of the last step (several MiB) is given back: what the file takes on the
    // disk is its bytes rounded up to its blocks.
    EXPECT_LT(static_cast<std::size_t>(status.st_blocks) * 512, sent.size() + 65536);
    EXPECT_TRUE(descriptor.Close());

    std::string received;
    Descriptor reading(::open(file.path().c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(reading.valid());
    char buffer[65536];
    for (ssize_t count; (count = ReadSome(reading.get(), buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(count));
    }
    EXPECT_TRUE(received == sent);
}

TEST(WriteAhead, WhatCannotHaveSpaceReservedIsWrittenAsBefore) {
    // A pipe read to its end by another thread, and a full device: the writes report as
    // they would without reservations.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    std::size_t received = 0;
    std::thread reader([&] {
        char buffer[65536];
        for (ssize_t count; (count = ReadSome(reading.get(), buffer, sizeof buffer)) > 0;) {
            received += static_cast<std::size_t>(count);
        }
    });
    const std::string chunk(1 << 20, 'x');
    WriteAhead piped;
    bool written = true;
    for (int index = 0; index < 3; ++index) {
        piped.BeforeWrite(writing.get(), chunk.size());
        written = written && WriteAll(writing.get(), chunk.data(), chunk.size());
    }
    piped.Release(writing.get());
    EXPECT_TRUE(writing.Close());
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received, 3 * chunk.size());

    Descriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.valid());
    WriteAhead device;
    device.BeforeWrite(full.get(), 2 * WriteAhead::kStart);
    errno = 0;
    EXPECT_FALSE(WriteAll(full.get(), chunk.data(), chunk.size()));
    EXPECT_EQ(errno, ENOSPC);
    device.Release(full.get());
}

}  // namespace
}  // namespace posix
