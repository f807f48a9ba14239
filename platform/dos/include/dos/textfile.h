// DOS text files, read and written through large buffers over a FileSystem handle.
//
// Reading: a line is the characters up to the next CR; after a line, everything up to and
// including that CR is skipped, and one LF directly after the CR with it; an LF anywhere else
// is an ordinary character. A Ctrl-Z ends the text: nothing from it on is delivered. A line
// longer than the caller's capacity loses the characters beyond it.
//
// Writing: bytes collect in the buffer and go out when it is full and on Close. A failure
// leaves in the file what had gone out before it; nothing is flushed on destruction.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "dos/dos.h"

namespace dos {

// The buffer size of both directions: large enough that the system calls cost little beside
// the copying, small enough to stay in the processor's cache.
inline constexpr std::size_t kTextBufferSize = 256 * 1024;

inline constexpr char kCarriageReturn = 0x0D;
inline constexpr char kLineFeed = 0x0A;
inline constexpr char kEndOfText = 0x1A;  // Ctrl-Z

class TextReader {
  public:
    TextReader(FileSystem& files, Handle handle, std::size_t bufferSize = kTextBufferSize);
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Sets atEnd when no character is left or the next one is a Ctrl-Z. May read from the
    // file to find out; a failed read gives its error.
    Status AtEnd(bool& atEnd);

    // Reads the next line into line (at most capacity characters, its length in length), then
    // skips the rest of the line and its line end, stopping before a Ctrl-Z. A failed read
    // gives its error; length then tells what had been read.
    Status ReadLine(char* line, std::size_t capacity, std::size_t& length);

    // Closes the file.
    Status Close();

  private:
    // Refills the empty buffer. Leaves it empty at the end of the text.
    Status Fill();

    FileSystem& files_;
    Handle handle_;
    std::unique_ptr<char[]> buffer_;
    std::size_t bufferSize_;
    std::size_t begin_ = 0;   // First byte not yet delivered.
    std::size_t end_ = 0;     // End of the valid bytes, a Ctrl-Z excluded.
    bool textEnded_ = false;  // The file's end or a Ctrl-Z has been met.
};

// The smallest write buffer: room for one SW Unicode escape entry copied whole.
inline constexpr std::size_t kMinimumWriteBuffer = 16;

class TextWriter {
  public:
    // bufferSize below kMinimumWriteBuffer counts as kMinimumWriteBuffer.
    TextWriter(FileSystem& files, Handle handle, std::size_t bufferSize = kTextBufferSize);
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    Status Write(std::string_view bytes);
    Status WriteLineEnd() { return Write(std::string_view("\r\n", 2)); }
    // The line's characters, then CR LF.
    Status WriteLine(std::string_view line);

    // Gives in cursor room for at least size bytes (the whole buffer when it is smaller),
    // writing the buffer out first when it has less; the caller fills the room and hands the
    // end of what it filled to Commit.
    Status Reserve(std::size_t size, char*& cursor);
    void Commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
    // The room left in the buffer after cursor.
    std::size_t RoomAfter(const char* cursor) const {
        return bufferSize_ - static_cast<std::size_t>(cursor - buffer_.get());
    }

    // Writes out the buffer.
    Status Flush();
    // Writes out the buffer and closes the file; a failed write ends the close unperformed.
    Status Close();

  private:
    FileSystem& files_;
    Handle handle_;
    std::unique_ptr<char[]> buffer_;
    std::size_t bufferSize_;
    std::size_t used_ = 0;
};

}  // namespace dos
