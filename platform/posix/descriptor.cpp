#include "posix/descriptor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace posix {

Descriptor::~Descriptor() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = other.Release();
    }
    return *this;
}

bool Descriptor::Close() {
    return ::close(Release()) == 0;
}

bool WriteAll(int descriptor, const char* bytes, std::size_t count) {
    const std::string_view piece(bytes, count);
    return WriteGathered(descriptor, &piece, 1);
}

bool WriteGathered(int descriptor, const std::string_view* pieces, std::size_t count) {
    // A call takes at most this many pieces; more are written in turns.
    constexpr std::size_t kPiecesACall = 64;
    struct iovec vectors[kPiecesACall];
    std::size_t next = 0;   // the first piece not yet in `vectors`
    std::size_t taken = 0;  // the bytes of piece `next` already written
    while (next < count) {
        std::size_t used = 0;
        for (std::size_t index = next; index < count && used < kPiecesACall; ++index) {
            const std::size_t skip = index == next ? taken : 0;
            if (pieces[index].size() > skip) {
                vectors[used].iov_base = const_cast<char*>(pieces[index].data() + skip);
                vectors[used].iov_len = pieces[index].size() - skip;
                ++used;
            }
        }
        if (used == 0) {
            return true;  // nothing but empty pieces left
        }
        const ssize_t written = ::writev(descriptor, vectors, static_cast<int>(used));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        // Past the pieces written whole, to the place within the one written in part.
        auto left = static_cast<std::size_t>(written);
        while (next < count && left >= pieces[next].size() - taken) {
            left -= pieces[next].size() - taken;
            taken = 0;
            ++next;
        }
        taken += left;
    }
    return true;
}

void WriteAhead::BeforeWrite(int descriptor, std::size_t count) {
    written_ += count;
#if defined(__linux__)
    if (stopped_ || written_ <= reserved_ || written_ < kStart) {
        return;
    }
    if (reserved_ == 0) {
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            stopped_ = true;
            return;
        }
        reserved_ = written_ - count;
    }
    // The space past the end is the file's without changing its size; a failure of any kind
    // (no room left, no support for it) only ends the reservations.
    while (written_ > reserved_) {
        if (::fallocate(descriptor, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                        static_cast<off_t>(kStep)) != 0) {
            stopped_ = true;
            return;
        }
        reserved_ += kStep;
    }
#else
    (void)descriptor;
#endif
}

void WriteAhead::Release(int descriptor) {
    if (reserved_ <= written_) {
        return;
    }
    reserved_ = written_;
    // Cutting the file to the size it has gives the space past its end back. Should that
    // fail, every byte is still written and the file's size is right: the space stays the
    // file's until it is next cut or removed, which is no failure of the writes.
    struct stat status {};
    if (::fstat(descriptor, &status) == 0) {
        (void)::ftruncate(descriptor, status.st_size);
    }
}

ssize_t ReadSome(int descriptor, char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, capacity);
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

int AboveStandardStreams(int descriptor) {
    if (descriptor < 0 || descriptor > STDERR_FILENO) {
        return descriptor;
    }
    const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return moved;
}

void IgnoreBrokenPipes() {
    // Setting a signal to be ignored cannot fail.
    (void)::signal(SIGPIPE, SIG_IGN);
}

}  // namespace posix
