// The descriptor helpers on real descriptors: ownership, writing everything or saying why
// not, and files kept off the standard descriptors.
#include "posix/descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    Descriptor descriptor(::open(file.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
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
