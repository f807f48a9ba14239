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

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dos/dos.h"

namespace dos {

#if __STDC_HOSTED__
// The buffer size of both directions: large enough that the system calls cost little beside
// the copying, small enough to stay in the processor's cache.
inline constexpr std::size_t kTextBufferSize = 256 * 1024;

// Both buffers start on a page boundary: the system's copies between the file cache and a
// buffer that starts elsewhere in a page run several times slower on some processors.
inline constexpr std::size_t kBufferAlignment = 4096;
#else
// On DOS both buffers lie in the program's one 64 KiB segment beside its code, data and
// stack: 8 KiB each keeps a DOS call per 8 KiB, where the disk's own cache works in sectors.
inline constexpr std::size_t kTextBufferSize = 8 * 1024;

// DOS has no pages: a paragraph (16 bytes) is alignment enough.
inline constexpr std::size_t kBufferAlignment = 16;
#endif

// Frees a buffer made by MakeTextBuffer.
struct TextBufferDelete {
    void operator()(char* buffer) const;
};
using TextBuffer = std::unique_ptr<char[], TextBufferDelete>;
// A buffer of size bytes (at least 1) on a page boundary. Throws std::bad_alloc.
TextBuffer MakeTextBuffer(std::size_t size);

inline constexpr char kCarriageReturn = 0x0D;
inline constexpr char kLineFeed = 0x0A;
inline constexpr char kEndOfText = 0x1A;  // Ctrl-Z

// The first byte equal to wanted in [begin, end), or nullptr. Inline and without a call's
// set-up cost, for the short spans of one line; memchr serves the long ones.
inline const char* FindByte(const char* begin, const char* end, char wanted) {
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(wanted);
    while (end - begin >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, pattern));
        if (hits != 0) {
            return begin + __builtin_ctz(static_cast<unsigned>(hits));
        }
        begin += 16;
    }
#endif
    for (; begin != end; ++begin) {
        if (*begin == wanted) {
            return begin;
        }
    }
    return nullptr;
}

class TextReader {
  public:
    TextReader(FileSystem& files, Handle handle, std::size_t bufferSize = kTextBufferSize);
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Sets atEnd when no character is left or the next one is a Ctrl-Z. May read from the
    // file to find out; a failed read gives its error.
    Status AtEnd(bool& atEnd) {
        if (begin_ < end_) {
            atEnd = false;
            return Status::Ok();
        }
        return AtEndOfBuffer(atEnd);
    }

    // Reads the next line into line (at most capacity characters, its length in length), then
    // skips the rest of the line and its line end, stopping before a Ctrl-Z. A failed read
    // gives its error; length then tells what had been read.
    Status ReadLine(char* line, std::size_t capacity, std::size_t& length);

    // The same line as ReadLine, without copying it where it can: line points into the read
    // buffer when the whole line and its CR lie there, else into scratch (room for capacity
    // characters), which ReadLine then fills. The view stays valid until the next call.
    Status ReadLineView(char* scratch, std::size_t capacity, std::string_view& line) {
        if (begin_ < end_) {
            const char* start = buffer_.get() + begin_;
            const std::size_t window = std::min(end_ - begin_, capacity + 1);
            const char* lineEnd = FindByte(start, start + window, kCarriageReturn);
            // The line end must not be the buffer's last byte: a LF after it may still come.
            if (lineEnd != nullptr && lineEnd + 1 < buffer_.get() + end_) {
                line = std::string_view(start, static_cast<std::size_t>(lineEnd - start));
                begin_ += line.size() + (lineEnd[1] == kLineFeed ? 2 : 1);
                return Status::Ok();
            }
        }
        std::size_t length = 0;
        Status status = ReadLine(scratch, capacity, length);
        line = std::string_view(scratch, length);
        return status;
    }

    // Takes, without reading the file, the longest run of whole lines at the front of the
    // buffer that each hold at most capacity characters and end in CR LF: such lines are
    // written back exactly as they stand, so a copier can pass the run on in one piece. The
    // view may be empty and stays valid until the next call.
    std::string_view TakeCopyableLines(std::size_t capacity);

    // Closes the file.
    Status Close();

  private:
    // Refills the empty buffer. Leaves it empty at the end of the text.
    Status Fill();
    // AtEnd with every byte of the buffer delivered.
    Status AtEndOfBuffer(bool& atEnd);

    FileSystem& files_;
    Handle handle_;
    TextBuffer buffer_;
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
    Status WriteLine(std::string_view line) {
        if (line.size() + 2 <= bufferSize_ - used_) {
            char* cursor = buffer_.get() + used_;
            std::memcpy(cursor, line.data(), line.size());
            cursor[line.size()] = kCarriageReturn;
            cursor[line.size() + 1] = kLineFeed;
            used_ += line.size() + 2;
            return Status::Ok();
        }
        return WriteLineInParts(line);
    }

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
    // WriteLine for a line that does not fit the room left in the buffer.
    Status WriteLineInParts(std::string_view line);

    FileSystem& files_;
    Handle handle_;
    TextBuffer buffer_;
    std::size_t bufferSize_;
    std::size_t used_ = 0;
};

}  // namespace dos
