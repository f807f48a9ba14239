// File descriptors on a POSIX system, as the platform layers use them: one owner that closes
// its descriptor, writing all of a span, reading past interruptions, and keeping files off
// the three standard descriptors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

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

// Writes the `count` pieces one after the other with as few calls as the system allows,
// going on after partial writes and interruptions; as WriteAll otherwise.
bool WriteGathered(int descriptor, const std::string_view* pieces, std::size_t count);

// Disk space reserved ahead of a file's writes, in large steps, for a file written from its
// start to its end: writes into space that is already the file's cost the file system less
// than finding space page by page as they come (a large output is written about a fifth
// faster). The file's size is only ever set by the writes. Advice only: where no space can
// be reserved (a pipe, a device, a file system without reservation, a full disk), nothing is
// and the writes go on, reporting their own failures. Only on Linux; elsewhere it does
// nothing.
class WriteAhead {
  public:
    // Nothing is reserved for a file smaller than this: a small output gains nothing.
    static constexpr std::uint64_t kStart = 1 << 20;
    // Each reservation: a few calls for an output of tens of MiB.
    static constexpr std::uint64_t kStep = 8 << 20;

    // Before `count` more bytes are written to `descriptor`, after all it was given before.
    void BeforeWrite(int descriptor, std::size_t count);
    // Gives back the space reserved past the file's end (the file is cut to the size it
    // has, which changes none of its bytes); call it before the descriptor is closed.
    void Release(int descriptor);

  private:
    std::uint64_t written_ = 0;   // bytes given to BeforeWrite so far
    std::uint64_t reserved_ = 0;  // the file's space is reserved up to here
    bool stopped_ = false;        // no more reservations: the file cannot have them
};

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
