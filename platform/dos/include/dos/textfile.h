// DOS text files, read and written through large blocks over a FileSystem handle, on the
// text core.
//
// Reading: a line is the characters up to the next line end, which is a CR LF pair, a CR alone
// or an LF alone (so DOS, old Macintosh and Unix texts all read line by line, and an LF CR
// pair is two line ends); after a line, everything up to and including its line end is
// skipped. A Ctrl-Z ends the text: nothing from it on is delivered. A line longer than the
// caller's capacity loses the characters beyond it. Before the first line the reader can tell
// whether the text is UTF-8 (ReadEncoding).
//
// Writing: bytes collect in the block and go out when it is full and on Close. A failure
// leaves in the file what had gone out before it; nothing is flushed on destruction.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "dos/dos.h"
#include "dos/utf8.h"
#include "textio/blocks.h"
#include "textio/find.h"
#if __STDC_HOSTED__
#include "textio/aligned_block.h"
#endif

namespace dos {

#if __STDC_HOSTED__
// The block size of both directions: large enough that the system calls cost little beside
// the copying, small enough to stay in the processor's cache.
inline constexpr std::size_t kTextBufferSize = 256 * 1024;
#else
// On DOS a block lies in the program's one 64 KiB segment beside its code, data, stack and
// the other block: 8 KiB makes one DOS call per 16 disk sectors.
inline constexpr std::size_t kTextBufferSize = 8 * 1024;
#endif

// The storage of a reader's or writer's block: page-aligned from the heap in a hosted program
// (any size, at least 1 byte); on DOS an array within the object itself, so that nothing is
// allocated (at least 1 byte, at most kTextBufferSize).
#if __STDC_HOSTED__
class TextStorage {
  public:
    explicit TextStorage(std::size_t size)
        : size_(std::max<std::size_t>(size, 1)), block_(textio::MakeAlignedBlock(size_)) {}
    char* data() { return block_.get(); }
    std::size_t size() const { return size_; }

  private:
    std::size_t size_;
    textio::AlignedBlock block_;
};
#else
class TextStorage {
  public:
    explicit TextStorage(std::size_t size)
        : size_(std::min(std::max<std::size_t>(size, 1), kTextBufferSize)) {}
    char* data() { return block_; }
    std::size_t size() const { return size_; }

  private:
    std::size_t size_;
    char block_[kTextBufferSize];
};
#endif

inline constexpr char kCarriageReturn = 0x0D;
inline constexpr char kLineFeed = 0x0A;
inline constexpr char kEndOfText = textio::kEndOfText;  // Ctrl-Z

// An open file of a FileSystem as the text core's input and output; the errors are the DOS
// error numbers of the file system.
class FileStream final : public textio::Source, public textio::Sink {
  public:
    FileStream(FileSystem& files, Handle handle) : files_(files), handle_(handle) {}

    textio::Error Read(char* buffer, std::size_t capacity, std::size_t& count) override {
        return files_.Read(handle_, std::span<char>(buffer, capacity), count).error;
    }
    textio::Error Write(const char* bytes, std::size_t count) override {
        return files_.Write(handle_, std::span<const char>(bytes, count)).error;
    }
    Status Close() { return files_.Close(handle_); }

  private:
    FileSystem& files_;
    Handle handle_;
};

// How a text's characters are read.
enum class TextEncoding {
    kCp866,  // one byte a character, code page 866
    kUtf8,   // UTF-8, each byte that is not UTF-8 a code page 866 character of its own
};

class TextReader {
  public:
    // bufferSize 0 counts as 1.
    TextReader(FileSystem& files, Handle handle, std::size_t bufferSize = kTextBufferSize);
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Tells, before the first line is read, how the text is to be read: UTF-8 when it opens
    // with the UTF-8 byte order mark, which is then taken, or when its start has characters
    // from U+0080 up and every byte from 0x80 up there is a part of one (JudgeUtf8); code page
    // 866 otherwise. The start is as much as the block holds, or, from a pipe or a keyboard,
    // what has come once the first byte from 0x80 up and the three after it are there. Reads the
    // start of the file into the block to find out. A failed read ends the look early: the start is
    // judged on the bytes read before it, and the next call that needs more bytes reads again and
    // gives the failure, at its own check.
    TextEncoding ReadEncoding();

    // Sets atEnd when no character is left or the next one is a Ctrl-Z. May read from the
    // file to find out; a failed read gives its error.
    Status AtEnd(bool& atEnd) {
        if (!block_.Empty()) {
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
    // block when the whole line and its CR lie there, else into scratch (room for capacity
    // characters), which ReadLine then fills. The view stays valid until the next call.
    Status ReadLineView(char* scratch, std::size_t capacity, std::string_view& line) {
        const char* start = block_.Begin();
        const char* windowEnd = start + std::min(block_.Buffered(), capacity + 1);
        const char* lineEnd = textio::FindFirstOf<kCarriageReturn, kLineFeed>(start, windowEnd);
        // A CR must not be the block's last byte: a LF after it may still come.
        if (lineEnd != windowEnd && (*lineEnd == kLineFeed || lineEnd + 1 < block_.End())) {
            line = std::string_view(start, static_cast<std::size_t>(lineEnd - start));
            const bool pair = *lineEnd == kCarriageReturn && lineEnd[1] == kLineFeed;
            block_.TakeUpTo(lineEnd + (pair ? 2 : 1));
            return Status::Ok();
        }
        std::size_t length = 0;
        Status status = ReadLine(scratch, capacity, length);
        line = std::string_view(scratch, length);
        return status;
    }

    // Takes, without reading the file, the longest run of whole lines at the front of the
    // block that each hold at most capacity characters and end in CR LF: such lines are
    // written back exactly as they stand, so a copier can pass the run on in one piece. The
    // view may be empty and stays valid until the next call.
    std::string_view TakeCopyableLines(std::size_t capacity);

    // Closes the file.
    Status Close() { return file_.Close(); }

  private:
    // Makes sure a byte is buffered unless the text has ended.
    Status Refill() { return Status{block_.EnsureBuffered(1)}; }
    // AtEnd with every byte of the block delivered.
    Status AtEndOfBuffer(bool& atEnd);
    // Skips the rest of a line cut at the capacity, up to and including the CR or LF that
    // ends it, which it gives in ended (0 when the text ended first).
    Status SkipRestOfLine(char& ended);

    FileStream file_;
    TextStorage storage_;
    textio::BlockReader block_;
};

// The smallest write block: room for the longest SW Unicode escape (18 bytes, for U+10FFFF)
// written whole.
inline constexpr std::size_t kMinimumWriteBuffer = 32;

class TextWriter {
  public:
    // bufferSize below kMinimumWriteBuffer counts as kMinimumWriteBuffer.
    TextWriter(FileSystem& files, Handle handle, std::size_t bufferSize = kTextBufferSize);
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    Status Write(std::string_view bytes) {
        return Status{block_.Append(bytes.data(), bytes.size())};
    }
    Status WriteLineEnd() { return Write(std::string_view("\r\n", 2)); }
    // The line's characters, then CR LF.
    Status WriteLine(std::string_view line) {
        if (line.size() + 2 <= block_.Room()) {
            char* cursor = block_.Free();
            std::copy(line.begin(), line.end(), cursor);
            cursor[line.size()] = kCarriageReturn;
            cursor[line.size() + 1] = kLineFeed;
            block_.Commit(cursor + line.size() + 2);
            return Status::Ok();
        }
        return WriteLineInParts(line);
    }

    // Gives in cursor room for at least size bytes (the whole block when it is smaller),
    // writing the block out first when it has less; the caller fills the room and hands the
    // end of what it filled to Commit.
    Status Reserve(std::size_t size, char*& cursor) {
        Status status{block_.MakeRoom(size)};
        cursor = block_.Free();
        return status;
    }
    void Commit(char* end) { block_.Commit(end); }
    // The room left in the block after cursor.
    std::size_t RoomAfter(const char* cursor) const { return block_.RoomAfter(cursor); }

    // Writes out the block.
    Status Flush() { return Status{block_.Flush()}; }
    // Writes out the block and closes the file; a failed write ends the close unperformed.
    Status Close();

  private:
    // WriteLine for a line that does not fit the room left in the block.
    Status WriteLineInParts(std::string_view line);

    FileStream file_;
    TextStorage storage_;
    textio::BlockWriter block_;
};

}  // namespace dos
