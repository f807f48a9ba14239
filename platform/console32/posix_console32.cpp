// The console environment on a POSIX system: files by descriptor, identity by device
// and inode, the console as descriptors 1 (standard output) and 2 (standard error).
#include <fcntl.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "console32/console32.h"
#include "posix/descriptor.h"

namespace console32 {
namespace {

class PosixSource final : public ByteSource {
  public:
    explicit PosixSource(int descriptor) : descriptor_(descriptor) {}

    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
        const ssize_t count = posix::ReadSome(descriptor_.get(), buffer, capacity);
        return count < 0 ? -1 : count;
    }

    std::optional<std::uint64_t> Length() override {
        struct stat status {};
        if (::fstat(descriptor_.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }

    bool Close() override { return descriptor_.Close(); }

  private:
    posix::Descriptor descriptor_;
};

class PosixSink final : public ByteSink {
  public:
    explicit PosixSink(int descriptor) : descriptor_(descriptor) {}
    PosixSink(const PosixSink&) = delete;
    PosixSink& operator=(const PosixSink&) = delete;
    ~PosixSink() override {
        if (descriptor_.valid()) {
            writeAhead_.Release(descriptor_.get());  // a sink given up without its Close
        }
    }

    bool Write(const char* bytes, std::size_t count) override {
        writeAhead_.BeforeWrite(descriptor_.get(), count);
        return posix::WriteAll(descriptor_.get(), bytes, count);
    }

    bool WriteGathered(const std::string_view* pieces, std::size_t count) override {
        std::size_t total = 0;
        for (std::size_t index = 0; index < count; ++index) {
            total += pieces[index].size();
        }
        writeAhead_.BeforeWrite(descriptor_.get(), total);
        return posix::WriteGathered(descriptor_.get(), pieces, count);
    }

    bool Close() override {
        writeAhead_.Release(descriptor_.get());
        return descriptor_.Close();
    }

  private:
    posix::Descriptor descriptor_;
    posix::WriteAhead writeAhead_;
};

class PosixFileSystem final : public FileSystem {
  public:
    PosixFileSystem() { posix::IgnoreBrokenPipes(); }

    std::unique_ptr<ByteSource> OpenForReading(const std::string& name) override {
        const int descriptor =
            posix::AboveStandardStreams(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        if (descriptor < 0) {
            return nullptr;
        }
        return std::make_unique<PosixSource>(descriptor);
    }

    std::unique_ptr<ByteSink> OpenForWriting(const std::string& name) override {
        const int descriptor = posix::AboveStandardStreams(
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

    std::optional<std::uint64_t> LengthOf(const std::string& name) override {
        struct stat status {};
        if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }
};

class PosixConsole final : public Console {
  public:
    PosixConsole() { posix::IgnoreBrokenPipes(); }

    bool Write(std::string_view text) override {
        return posix::WriteAll(STDOUT_FILENO, text.data(), text.size());
    }

    bool WriteError(std::string_view text) override {
        return posix::WriteAll(STDERR_FILENO, text.data(), text.size());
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

std::vector<std::string> ProgramArguments(int argumentCount, char** argumentValues) {
    return std::vector<std::string>(argumentValues + (argumentCount > 0 ? 1 : 0),
                                    argumentValues + argumentCount);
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
