// File descriptors on a POSIX system, as the platform layers use them: one owner that closes
// its descriptor, writing all of a span, reading past interruptions, and keeping files off
// the three standard descriptors.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace posix {

// An open descriptor that belongs to one owner: closed by Close, which reports how the close
// went, or else when the owner goes. Holds -1 when it owns nothing.
class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : descriptor_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }
    bool valid() const { return descriptor_ >= 0; }

    // Gives the descriptor up to the caller, who then closes it.
    int Release() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }
    // Closes the descriptor; false, with errno set, when the close failed. The descriptor is
    // gone either way, so it is never closed twice.
    bool Close();

  private:
    int descriptor_ = -1;
};

// Writes all `count` bytes, going on after partial writes and interruptions. False, with errno
// telling why, when they could not all be written; a write that takes nothing counts as a
// full device (ENOSPC) instead of being tried for ever.
bool WriteAll(int descriptor, const char* bytes, std::size_t count);

// One read of up to `capacity` bytes, tried again when a signal interrupts it: the count read
// (0 at the end of the file), or -1 with errno set.
ssize_t ReadSome(int descriptor, char* buffer, std::size_t capacity);

// Gives a descriptor of the same open file above the three standard ones, closing the one
// given when it was one of them: a file must never stand in for a closed standard input or
// output, or the run would read it as its input or write its messages into it. A moved
// descriptor is closed on exec. -1, with errno set, when no other descriptor is free; -1 given
// stays -1 with errno as it was, so that a failed open can be passed straight in.
int AboveStandardStreams(int descriptor);

// Makes a write to a pipe that no one reads any more fail with EPIPE, to be reported as any
// failed write is, instead of ending the process unannounced by SIGPIPE.
void IgnoreBrokenPipes();

}  // namespace posix
