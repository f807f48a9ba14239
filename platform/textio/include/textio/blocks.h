// The buffered core of text input and output: a reader that keeps a block of an input's bytes
// and reads more when asked to make sure some are there, and a writer that gathers bytes in a
// block and writes it out when full. The line rules of the programs are thin readers on
// these.
//
// Neither allocates, throws or uses the C++ library's strings: the storage of the block is
// the caller's (a page-aligned AlignedBlock in a hosted program, a fixed array elsewhere),
// and every failure comes back as the input's or output's own error number.
#pragma once

#include <cstddef>

namespace textio {

// An error number of a Source or Sink; kNoError when the operation succeeded. What the
// other numbers mean is the Source's or Sink's own affair (a DOS error number, say).
using Error = int;
inline constexpr Error kNoError = 0;

// Ctrl-Z: in a text file it ends the text; nothing from it on is text.
inline constexpr char kEndOfText = 0x1A;

// An input read by the block.
class Source {
  public:
    // Reads up to `capacity` bytes (at least 1) into `buffer` and sets `count` to the number
    // read, 0 at the end of the input. A failure gives a number other than kNoError, and
    // `count` is then not looked at.
    virtual Error Read(char* buffer, std::size_t capacity, std::size_t& count) = 0;

  protected:
    ~Source() = default;
};

// An output written by the block.
class Sink {
  public:
    // Writes all `count` bytes; a number other than kNoError when they could not all be.
    virtual Error Write(const char* bytes, std::size_t count) = 0;

  protected:
    ~Sink() = default;
};

// A text input read through a block of storage. The text ends at the end of the input or at
// its first Ctrl-Z: the bytes from a Ctrl-Z on are never delivered, and once the end has
// been met the input is not read again (a keyboard or a pipe may have nothing more to give).
class BlockReader {
  public:
    // Reads `source` through `storage` of `capacity` bytes (at least 1); both must outlive the
    // reader.
    BlockReader(Source& source, char* storage, std::size_t capacity)
        : source_(source), storage_(storage), capacity_(capacity) {}
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The buffered bytes not yet taken: [Begin(), End()). Valid until the next
    // EnsureBuffered.
    const char* Begin() const { return storage_ + begin_; }
    const char* End() const { return storage_ + end_; }
    std::size_t Buffered() const { return end_ - begin_; }
    bool Empty() const { return begin_ == end_; }

    // Takes `count` buffered bytes (at most Buffered()), or all up to `position`.
    void Take(std::size_t count) { begin_ += count; }
    void TakeUpTo(const char* position) { begin_ = static_cast<std::size_t>(position - storage_); }

    // True once the end of the text has been met: what is buffered is all that is left.
    bool Ended() const { return ended_; }

    // Makes sure at least `count` bytes are buffered (`count` at most the capacity), moving
    // the buffered ones to the front of the storage and reading as often as it takes; fewer
    // are buffered only once the text has ended. A failed read gives its error and leaves
    // buffered what was there; a later call reads again.
    Error EnsureBuffered(std::size_t count) {
        if (end_ - begin_ >= count || ended_) {
            return kNoError;
        }
        return ReadMore(count);
    }

  private:
    Error ReadMore(std::size_t count);

    Source& source_;
    char* const storage_;
    const std::size_t capacity_;
    std::size_t begin_ = 0;  // first byte not yet taken
    std::size_t end_ = 0;    // end of the buffered text, a Ctrl-Z excluded
    bool ended_ = false;     // the input's end or a Ctrl-Z has been met
};

// An output written through a block of storage. Bytes are gathered in the block and written
// when it is full and at Flush; a failed write leaves them gathered, and nothing is written
// on destruction. The writer may also fill the block directly: Free() and Limit() bound the
// room left, and Commit takes the end of what was filled.
class BlockWriter {
  public:
    // Writes to `sink` through `storage` of `capacity` bytes (at least 1); both must outlive
    // the writer.
    BlockWriter(Sink& sink, char* storage, std::size_t capacity)
        : sink_(sink), storage_(storage), capacity_(capacity) {}
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    std::size_t Capacity() const { return capacity_; }
    std::size_t Used() const { return used_; }
    std::size_t Room() const { return capacity_ - used_; }
    char* Free() const { return storage_ + used_; }
    char* Limit() const { return storage_ + capacity_; }
    // The room left in the block after `cursor`, a place in it.
    std::size_t RoomAfter(const char* cursor) const {
        return capacity_ - static_cast<std::size_t>(cursor - storage_);
    }
    // Takes the bytes filled in from Free() up to `end`.
    void Commit(char* end) { used_ = static_cast<std::size_t>(end - storage_); }

    // Copies bytes that fit the room left into the block; false, copying nothing, when they
    // do not.
    bool AppendIfRoom(const char* bytes, std::size_t count) {
        if (count > capacity_ - used_) {
            return false;
        }
        if (count > 0) {  // an empty span may have no address
            __builtin_memcpy(storage_ + used_, bytes, count);
            used_ += count;
        }
        return true;
    }
    // Copies bytes into the block, writing it out each time it is full before more go in.
    Error Append(const char* bytes, std::size_t count);

    // Writes the block out first when fewer than `count` bytes (at most the capacity) are
    // free.
    Error MakeRoom(std::size_t count) { return capacity_ - used_ < count ? Flush() : kNoError; }

    // Writes out the gathered bytes and empties the block; on a failure they stay gathered.
    Error Flush();
    // Forgets the gathered bytes without writing them.
    void Discard() { used_ = 0; }
    // Writes bytes straight to the sink, past the block; for a caller that has flushed it
    // and holds more than a block's worth.
    Error WriteThrough(const char* bytes, std::size_t count) { return sink_.Write(bytes, count); }

  private:
    Sink& sink_;
    char* const storage_;
    const std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace textio
