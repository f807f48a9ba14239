// The DOS layer on a POSIX operating system. This is the only source of the layer that
// touches the operating system.
#include "dos/posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "posix/descriptor.h"

namespace dos {

// Carries out the DOS layer's file, screen and output operations with POSIX calls and turns their
// failures into DOS error numbers. A failed call leaves its reason in errno; ErrorForName reads it
// for calls that take a name, ErrorOfCall for the others, and both go through this table into a
// Status. Screen and plain output end in the same WriteAll, though the screen first drops
// everything when it is not drawing. Handles are plain POSIX descriptors, which the caller gives
// back through Close.
int DosErrorFromErrno(int error, bool folderExists) {
    switch (error) {
        case ENOENT:
            return folderExists ? kFileNotFound : kPathNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return kPathNotFound;
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ETXTBSY:
            return kAccessDenied;
        case ENOSPC:
        case EDQUOT:
            return kDiskWriteFault;
        case EPIPE:
            return kBrokenPipe;
        case EROFS:
            return kWriteProtected;
        case ENXIO:
        case ENODEV:
#ifdef ENOMEDIUM
        case ENOMEDIUM:
#endif
            return kDriveNotReady;
        default:
            return kGeneralFailure;
    }
}

// ENOENT alone does not tell a missing file from a missing folder, so the part before the last
// slash is looked up: "a.txt" checks ".", "/a.txt" checks "/", "docs/a.txt" checks "docs".
bool FolderPartExists(std::string_view name) {
    std::size_t slash = name.rfind('/');
    std::string folder;
    if (slash == std::string_view::npos) {
        folder = ".";
    } else if (slash == 0) {
        folder = "/";
    } else {
        folder = std::string(name.substr(0, slash));
    }
    struct stat info;
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool LocaleIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
    const char* setting = nullptr;
    // The first setting that is neither null nor empty decides alone: LC_ALL "C" with LANG
    // "en_US.UTF-8" gives false.
    for (const char* candidate : {lcAll, lcCtype, lang}) {
        if (candidate != nullptr && candidate[0] != '\0') {
            setting = candidate;
            break;
        }
    }
    if (setting == nullptr) {
        return false;
    }
    std::string lowered;
    // Dropping hyphens and lowering ASCII letters lets one search match both spellings:
    // "en_US.UTF-8" becomes "en_us.utf8".
    for (const char* c = setting; *c != '\0'; ++c) {
        if (*c != '-') {
            lowered += static_cast<char>(*c >= 'A' && *c <= 'Z' ? *c - 'A' + 'a' : *c);
        }
    }
    return lowered.find("utf8") != std::string::npos;
}

namespace {

// The error number of a failed call on a name, taken from errno.
int ErrorForName(std::string_view name) {
    // Saved first, since the stat in FolderPartExists may overwrite errno.
    int error = errno;
    return DosErrorFromErrno(error, error == ENOENT && FolderPartExists(name));
}

int ErrorOfCall() {
    // With no name to look up, ENOENT counts as file not found.
    return DosErrorFromErrno(errno, true);
}

// Writes all the bytes to a descriptor; a write that takes nothing is error 101, as a full
// disk is.
Status WriteAll(int descriptor, const char* bytes, std::size_t size) {
    if (!posix::WriteAll(descriptor, bytes, size)) {
        return Status{ErrorOfCall()};
    }
    return Status::Ok();
}

}  // namespace

Status PosixFileSystem::OpenRead(std::string_view name, Handle& handle) {
    // A string_view need not end in a zero byte, which open requires; the copy supplies it.
    std::string path(name);
    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        return Status{ErrorForName(name)};
    }
    posix::Descriptor descriptor(posix::AboveStandardStreams(opened));
    if (!descriptor.valid()) {
        return Status{ErrorOfCall()};
    }
    // A folder cannot be opened as a file on DOS: access denied.
    struct stat info;
    if (::fstat(descriptor.get(), &info) != 0) {
        return Status{ErrorOfCall()};
    }
    // Opening a folder with O_RDONLY succeeds, so open itself does not refuse it.
    if (S_ISDIR(info.st_mode)) {
        return Status{kAccessDenied};
    }
    handle = descriptor.Release();
    return Status::Ok();
}

Status PosixFileSystem::StandardInput(Handle& handle) {
    // A closed standard input fails here, at once: else the next file opened would take its
    // descriptor and be read in its place.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0) {
        return Status{ErrorOfCall()};
    }
    // This is descriptor 0 itself, not a duplicate: passing the handle to Close closes the
    // process's standard input.
    handle = STDIN_FILENO;
    return Status::Ok();
}

Status PosixFileSystem::Create(std::string_view name, Handle& handle) {
    std::string path(name);
    // O_TRUNC empties an existing file at once, so a comparison with the input through IsSameFile
    // has to come before this call. A folder needs no check as in OpenRead: opening one for
    // writing fails with EISDIR, which becomes access denied.
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return Status{ErrorForName(name)};
    }
    descriptor = posix::AboveStandardStreams(descriptor);
    if (descriptor < 0) {
        return Status{ErrorOfCall()};
    }
    handle = descriptor;
    return Status::Ok();
}

Status PosixFileSystem::Read(Handle handle, std::span<char> buffer, std::size_t& count) {
    const ssize_t got = posix::ReadSome(handle, buffer.data(), buffer.size());
    if (got < 0) {
        return Status{ErrorOfCall()};
    }
    count = static_cast<std::size_t>(got);
    return Status::Ok();
}

Status PosixFileSystem::Write(Handle handle, std::span<const char> bytes) {
    return WriteAll(handle, bytes.data(), bytes.size());
}

Status PosixFileSystem::Close(Handle handle) {
    // The descriptor is gone after close even when it reports a failure, so it is never
    // closed twice.
    if (::close(handle) != 0) {
        return Status{ErrorOfCall()};
    }
    return Status::Ok();
}

// Compares device and inode numbers, so links and different spellings of one path match. If either
// lookup fails, as for a name that does not exist yet, the answer is false.
bool PosixFileSystem::IsSameFile(Handle handle, std::string_view name) {
    struct stat opened;
    struct stat named;
    std::string path(name);
    if (::fstat(handle, &opened) != 0 || ::stat(path.c_str(), &named) != 0) {
        return false;
    }
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

std::uint64_t MonotonicClock::Milliseconds() {
    // The coarse clock, where there is one, is read for a few nanoseconds (the precise one for
    // some twenty, which a run reading it at every line would feel); its steps of a few
    // milliseconds, the system's tick, are far finer than a redraw's pace needs.
#ifdef CLOCK_MONOTONIC_COARSE
    constexpr clockid_t kClock = CLOCK_MONOTONIC_COARSE;
#else
    constexpr clockid_t kClock = CLOCK_MONOTONIC;
#endif
    struct timespec now;
    if (::clock_gettime(kClock, &now) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

namespace {

// The descriptor of the terminal whose alternate screen a TerminalScreen holds, -1 when none
// does: what Ctrl-C must give back before the run ends. An int that is always lock-free, so
// the signal handler may read it.
std::atomic<int> alternateScreenDescriptor{-1};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

TerminalScreen::TerminalScreen(int descriptor)
    : TerminalScreen(
          descriptor, ::isatty(descriptor) == 1,
          LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))) {}

TerminalScreen::TerminalScreen(int descriptor, bool drawing, bool utf8)
    : descriptor_(descriptor), drawing_(drawing), utf8_(utf8) {}

TerminalScreen::~TerminalScreen() {
    // A run that did not leave (a failure whose report could not be written) still ends on
    // the user's screen; there is no one left to tell of a failure here.
    (void)Leave();
}

Status TerminalScreen::Send(std::string_view bytes) {
    if (!drawing_) {
        return Status::Ok();
    }
    if (!aside_) {
        // Marked before the terminal is told, so that a Ctrl-C or a failure halfway still
        // gives the user's screen back.
        aside_ = true;
        alternateScreenDescriptor.store(descriptor_);
        if (Status s =
                WriteAll(descriptor_, kEnterAlternateScreen.data(), kEnterAlternateScreen.size());
            !s.ok()) {
            return s;
        }
    }
    return WriteAll(descriptor_, bytes.data(), bytes.size());
}

Status TerminalScreen::Clear() {
    // Erasing does not move the cursor, so it is sent home separately.
    return Send("\x1b[H\x1b[2J");
}

Status TerminalScreen::Place(int column, int row) {
    if (!drawing_) {
        return Status::Ok();
    }
    // The terminal takes the row first and counts from 1: Place(5, 2) sends "2;5" between the
    // bracket and the H.
    return Send("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

Status TerminalScreen::Write(std::string_view text) {
    if (!drawing_ || !utf8_) {
        return Send(text);
    }
    std::string shown;
    shown.reserve(text.size() * 3);
    for (char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed.
        shown += Cp866ToUtf8(static_cast<unsigned char>(c));
    }
    return Send(shown);
}

Status TerminalScreen::EndLine() {
    return Send("\r\n");
}

Status TerminalScreen::Leave() {
    if (!aside_) {
        return Status::Ok();
    }
    aside_ = false;
    const Status sent =
        WriteAll(descriptor_, kLeaveAlternateScreen.data(), kLeaveAlternateScreen.size());
    // Cleared only once the terminal was told: a Ctrl-C meanwhile sends the same again, which
    // changes nothing.
    alternateScreenDescriptor.store(-1);
    return sent;
}

Status DescriptorOutput::Write(std::string_view bytes) {
    if (screen_ != nullptr) {
        // The write goes ahead whatever came of this: the run checks its own Leave at its end,
        // and a terminal that takes nothing fails the write below as well.
        (void)screen_->Leave();
    }
    return WriteAll(descriptor_, bytes.data(), bytes.size());
}

namespace {
// Gives the user's screen back when a TerminalScreen holds the alternate screen.
void LeaveOnSignal() {
    const int descriptor = alternateScreenDescriptor.load();
    if (descriptor >= 0) {
        // write is safe in a signal handler; nothing is left to tell of its failure.
        const ssize_t sent =
            ::write(descriptor, kLeaveAlternateScreen.data(), kLeaveAlternateScreen.size());
        (void)sent;
    }
}

void EndOnBreak(int) {
    LeaveOnSignal();
    ::_exit(kBreakExitCode);
}

// Ends the run as the signal would have, once the user's screen is back: the handler is the
// system's again when the signal is raised anew, on return, since it was installed to reset.
void EndAsTheSignalWould(int signal) {
    LeaveOnSignal();
    (void)::raise(signal);
}

}  // namespace

void InstallBreakHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = EndOnBreak;
    sigemptyset(&action.sa_mask);
    // sigaction fails only for an invalid signal or action, neither of which this is.
    (void)::sigaction(SIGINT, &action, nullptr);
    // The other signals that end a run from outside (kill, Ctrl-\, a closed terminal) end it
    // as before; one the run was started to ignore, as nohup ignores SIGHUP, stays ignored.
    for (const int signal : {SIGTERM, SIGQUIT, SIGHUP}) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction ending;
        std::memset(&ending, 0, sizeof ending);
        ending.sa_handler = EndAsTheSignalWould;
        ending.sa_flags = SA_RESETHAND;
        sigemptyset(&ending.sa_mask);
        (void)::sigaction(signal, &ending, nullptr);
    }
}

PosixDos::PosixDos()
    : screen(STDOUT_FILENO), output(STDOUT_FILENO, &screen), errors(STDERR_FILENO, &screen) {
    posix::IgnoreBrokenPipes();
}

}  // namespace dos
