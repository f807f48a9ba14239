// The console environment on a POSIX system: files by descriptor, identity by device
// and inode, the console as descriptors 1 (standard output) and 2 (standard error), and
// errno told as a Reason.
#include <errno.h>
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

// The failure that errno tells after an operation on the named file (the name is needed only to
// tell a missing file from a missing folder, which POSIX gives both as ENOENT).
Failure FailureOf(int error, const std::string& name = {}) {
    // An errno without a case below leaves this as it is, so the number kept beside it in the
    // result is then what tells the failure.
    Reason reason = Reason::kOther;
    switch (error) {
        case ENOENT: {
            // The file is missing when the folder it would be in is there.
            const std::size_t slash = name.rfind('/');
            // The folder part of the name: "out" gives ".", "/out" gives "/" and "a/b/out" gives
            // "a/b". An empty name, which Noted passes on by default, also gives ".".
            const std::string folder = slash == std::string::npos ? "."
                                       : slash == 0               ? "/"
                                                                  : name.substr(0, slash);
            // This stat may overwrite errno; the number reported stays the first one, because it
            // came in as the argument `error`.
            struct stat status {};
            reason = ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
                         ? Reason::kNoSuchFile
                         : Reason::kNoSuchFolder;
            break;
        }
        // Some part of the path before its last name exists but is not a folder, so the folder
        // asked for is not there.
        case ENOTDIR:
            reason = Reason::kNoSuchFolder;
            break;
        case EISDIR:
            reason = Reason::kIsAFolder;
            break;
        case EACCES:
        case EPERM:
            reason = Reason::kNoPermission;
            break;
        case EROFS:
            reason = Reason::kReadOnly;
            break;
        case ETXTBSY:
            reason = Reason::kInUse;
            break;
        case ENOSPC:
        case EDQUOT:
            reason = Reason::kDiskFull;
            break;
        case EPIPE:
            reason = Reason::kBrokenPipe;
            break;
        case ENAMETOOLONG:
            reason = Reason::kNameTooLong;
            break;
        case EILSEQ:
            reason = Reason::kBadName;
            break;
        case EMFILE:
        case ENFILE:
            reason = Reason::kTooManyOpen;
            break;
        case EIO:
            reason = Reason::kDeviceError;
            break;
#ifdef ENOMEDIUM
        case ENOMEDIUM:
            reason = Reason::kNotReady;
            break;
#endif
        case ENOMEM:
            reason = Reason::kOutOfMemory;
            break;
        case EBADF:
            reason = Reason::kNotOpen;
            break;
        default:
            break;
    }
    return {reason, error};
}

// Keeps errno's reason in `failure` when `succeeded` is false; gives `succeeded`.
bool Noted(bool succeeded, Failure& failure) {
    // errno is read here, after the operation given as the argument has run, so nothing that could
    // change errno may come between the two. A success leaves `failure` alone: an earlier reason
    // stays until the next failure replaces it.
    if (!succeeded) {
        failure = FailureOf(errno);
    }
    return succeeded;
}

class PosixSource final : public ByteSource {
  public:
    explicit PosixSource(int descriptor) : descriptor_(descriptor) {}

    // A negative count becomes -1 once its reason is noted; zero and more are passed on as they
    // are. A folder opens for reading without complaint, so its kIsAFolder shows up here, at the
    // first read.
    std::ptrdiff_t Read(char* buffer, std::size_t capacity) override {
        const ssize_t count = posix::ReadSome(descriptor_.get(), buffer, capacity);
        return Noted(count >= 0, failure_) ? count : -1;
    }

    std::optional<std::uint64_t> Length() override {
        struct stat status {};
        // Asking the open descriptor rather than a name gives the length of the file being read,
        // even if its name has since been given to another. A missing length is no failure:
        // failure_ is not touched. The sign is checked before the cast, which would turn -1 into a
        // huge length.
        if (::fstat(descriptor_.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }

    bool Close() override { return Noted(descriptor_.Close(), failure_); }

    Failure LastFailure() const override { return failure_; }

  private:
    posix::Descriptor descriptor_;
    Failure failure_;
};

// Each write is announced to writeAhead_ before its bytes go out, and writeAhead_ is released
// while the descriptor is still open, whether the sink ends by Close or by its destructor.
class PosixSink final : public ByteSink {
  public:
    explicit PosixSink(int descriptor) : descriptor_(descriptor) {}
    PosixSink(const PosixSink&) = delete;
    PosixSink& operator=(const PosixSink&) = delete;
    // The body runs before the members are destroyed, so descriptor_ still holds its number when
    // Release needs it.
    ~PosixSink() override {
        if (descriptor_.valid()) {
            writeAhead_.Release(descriptor_.get());  // a sink given up without its Close
        }
    }

    bool Write(const char* bytes, std::size_t count) override {
        // Announced first, so that the write comes last and the errno that Noted reads is the
        // write's own.
        writeAhead_.BeforeWrite(descriptor_.get(), count);
        return Noted(posix::WriteAll(descriptor_.get(), bytes, count), failure_);
    }

    bool WriteGathered(const std::string_view* pieces, std::size_t count) override {
        // The pieces are announced as one write of their summed size: pieces of 3, 0 and 5 bytes
        // make a total of 8.
        std::size_t total = 0;
        for (std::size_t index = 0; index < count; ++index) {
            total += pieces[index].size();
        }
        writeAhead_.BeforeWrite(descriptor_.get(), total);
        return Noted(posix::WriteGathered(descriptor_.get(), pieces, count), failure_);
    }

    bool Close() override {
        // Release needs the open descriptor, so it comes before Close; Close comes last so that
        // its errno is the one noted.
        writeAhead_.Release(descriptor_.get());
        return Noted(descriptor_.Close(), failure_);
    }

    Failure LastFailure() const override { return failure_; }

  private:
    posix::Descriptor descriptor_;
    posix::WriteAhead writeAhead_;
    Failure failure_;
};

class PosixFileSystem final : public FileSystem {
  public:
    // By default a write to a pipe whose reader has gone raises SIGPIPE, which ends the process
    // before EPIPE could be told as kBrokenPipe. PosixConsole does the same, as either object may
    // be made without the other.
    PosixFileSystem() { posix::IgnoreBrokenPipes(); }

    std::unique_ptr<ByteSource> OpenForReading(const std::string& name, Failure& failure) override {
        // open gives the lowest free number. If the program was started with descriptor 1 closed,
        // a file could get that number and the console's text would be written into it. The errno
        // of a failed open has to survive this wrapper, since FailureOf reads it next.
        const int descriptor =
            posix::AboveStandardStreams(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
        if (descriptor < 0) {
            failure = FailureOf(errno, name);
            return nullptr;
        }
        return std::make_unique<PosixSource>(descriptor);
    }

    std::unique_ptr<ByteSink> OpenForWriting(const std::string& name, Failure& failure) override {
        // O_TRUNC empties an existing file at once, so a caller that must not overwrite its own
        // input has to ask SameFile before this call. The mode 0666 is narrowed by the process's
        // umask.
        const int descriptor = posix::AboveStandardStreams(
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (descriptor < 0) {
            failure = FailureOf(errno, name);
            return nullptr;
        }
        return std::make_unique<PosixSink>(descriptor);
    }

    bool SameFile(const std::string& firstName, const std::string& secondName) override {
        struct stat first {};
        struct stat second {};
        // stat follows symbolic links, so a link and its target count as the same file, as do two
        // hard links. If either name cannot be looked up, the answer is false.
        if (::stat(firstName.c_str(), &first) != 0 || ::stat(secondName.c_str(), &second) != 0) {
            return false;
        }
        // Inode numbers are unique within one device, so both fields have to match.
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    }

    std::optional<std::uint64_t> LengthOf(const std::string& name) override {
        struct stat status {};
        // Looks the name up without opening it: opening a pipe for reading could wait for a
        // writer.
        if (::stat(name.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }
};

class PosixConsole final : public Console {
  public:
    PosixConsole() { posix::IgnoreBrokenPipes(); }

    bool Write(std::string_view text) override {
        return Noted(posix::WriteAll(STDOUT_FILENO, text.data(), text.size()), failure_);
    }

    bool WriteError(std::string_view text) override {
        // The failure is not kept, so LastFailure goes on telling about standard output.
        return posix::WriteAll(STDERR_FILENO, text.data(), text.size());
    }

    Failure LastFailure() const override { return failure_; }

  private:
    Failure failure_;  // of standard output
};

}  // namespace

FileSystem& SystemFileSystem() {
    // Made at the first call and kept until the program ends; callers get a reference and must not
    // delete it.
    static PosixFileSystem fileSystem;
    return fileSystem;
}

Console& SystemConsole() {
    static PosixConsole console;
    return console;
}

std::vector<std::string> ProgramArguments(int argumentCount, char** argumentValues) {
    // Leaves out the program's own name: a count of 3 gives two arguments. With a count of 0 both
    // ends are the same pointer and the list is empty.
    return std::vector<std::string>(argumentValues + (argumentCount > 0 ? 1 : 0),
                                    argumentValues + argumentCount);
}

unsigned ProcessorCount() {
#if defined(__linux__)
    // Counts the processors this thread may run on, not those of the machine: bound to 4 of 16, it
    // gives 4. The call fails where the kernel's mask is larger than cpu_set_t, and the count
    // below is used instead.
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
