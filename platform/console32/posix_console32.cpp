// The console environment on a POSIX system: files by descriptor, identity by device
// and inode, the console as descriptor 1.
#include <fcntl.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "console32/console32.h"

namespace console32 {
namespace {

// Writes all bytes to a descriptor, going on after partial writes and interruptions.
bool WriteAll(int descriptor, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// An open descriptor that belongs to one source or sink: closed by Close, which reports how the
// close went, or else when its owner goes.
class OwnedDescriptor {
  public:
    explicit OwnedDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~OwnedDescriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const { return descriptor_; }

    bool Close() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return ::close(descriptor) == 0;
    }

  private:
    int descriptor_;
};

class PosixSource final : public ByteSource {
  public:
    explicit PosixSource(int descriptor) : descriptor_(descriptor) {}

    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
        for (;;) {
            const ssize_t count = ::read(descriptor_.get(), buffer, capacity);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            return count < 0 ? -1 : count;
        }
    }

    bool Close() override { return descriptor_.Close(); }

  private:
    OwnedDescriptor descriptor_;
};

class PosixSink final : public ByteSink {
  public:
    explicit PosixSink(int descriptor) : descriptor_(descriptor) {}

    bool Write(const char* bytes, std::size_t count) override {
        return WriteAll(descriptor_.get(), bytes, count);
    }

    bool Close() override { return descriptor_.Close(); }

  private:
    OwnedDescriptor descriptor_;
};

// Gives a descriptor of the same open file above the three standard ones, closing the one
// given when it was one of them: a file must never stand in for a closed standard output, or
// the console's messages would be written into it. -1 when no other descriptor is free.
int AboveStandardStreams(int descriptor) {
    if (descriptor < 0 || descriptor > STDERR_FILENO) {
        return descriptor;
    }
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(descriptor);
    return moved;
}

class PosixFileSystem final : public FileSystem {
  public:
    std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override {
        const int descriptor = AboveStandardStreams(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        if (descriptor < 0) {
            return nullptr;
        }
        return std::make_unique<PosixSource>(descriptor);
    }

    std::unique_ptr<ByteSink> OpenForWriting(const std::string& name) override {
        const int descriptor = AboveStandardStreams(
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (descriptor < 0) {
            return nullptr;
        }
        return std::make_unique<PosixSink>(descriptor);
    }

    bool SameFile(const std::string& firstName, const std::string& secondName) override {
        struct stat first {};
        struct stat second {};
        if (::stat(firstName.c_str(), &first) != 0 || ::stat(secondName.c_str(), &second) != 0) {
            return false;
        }
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }
};

class PosixConsole final : public Console {
  public:
    bool Write(std::string_view text) override {
        return WriteAll(STDOUT_FILENO, text.data(), text.size());
    }
};

}  // namespace

FileSystem& SystemFileSystem() {
    static PosixFileSystem fileSystem;
    return fileSystem;
}

Console& SystemConsole() {
    static PosixConsole console;
    return console;
}

unsigned ProcessorCount() {
#if defined(__linux__)
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (::sched_getaffinity(0, sizeof processors, &processors) == 0) {
        const int count = CPU_COUNT(&processors);
        return count > 0 ? static_cast<unsigned>(count) : 1;
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();  // 0 when it is not known
    return count > 0 ? count : 1;
}

}  // namespace console32
