// DOS text files over large buffers.
#include "dos/textfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace dos {

void TextBufferDelete::operator()(char* buffer) const {
    ::operator delete[](buffer, std::align_val_t{kBufferAlignment});
}

TextBuffer MakeTextBuffer(std::size_t size) {
    return TextBuffer(static_cast<char*>(
        ::operator new[](std::max<std::size_t>(size, 1), std::align_val_t{kBufferAlignment})));
}

TextReader::TextReader(FileSystem& files, Handle handle, std::size_t bufferSize)
    : files_(files),
      handle_(handle),
      buffer_(MakeTextBuffer(bufferSize)),
      bufferSize_(std::max<std::size_t>(bufferSize, 1)) {}

Status TextReader::Fill() {
    begin_ = 0;
    end_ = 0;
    if (textEnded_) {
        return Status::Ok();
    }
    std::size_t count = 0;
    Status status = files_.Read(handle_, std::span<char>(buffer_.get(), bufferSize_), count);
    if (!status.ok()) {
        return status;
    }
    if (count == 0) {
        textEnded_ = true;
        return Status::Ok();
    }
    // A Ctrl-Z ends the text: the bytes from it on are never delivered, and the file is not
    // read any further (standard input may have nothing more to give).
    const void* endOfText = std::memchr(buffer_.get(), kEndOfText, count);
    if (endOfText != nullptr) {
        count = static_cast<std::size_t>(static_cast<const char*>(endOfText) - buffer_.get());
        textEnded_ = true;
    }
    end_ = count;
    return Status::Ok();
}

Status TextReader::AtEndOfBuffer(bool& atEnd) {
    while (begin_ == end_ && !textEnded_) {
        Status status = Fill();
        if (!status.ok()) {
            return status;
        }
    }
    atEnd = begin_ == end_;
    return Status::Ok();
}

Status TextReader::ReadLine(char* line, std::size_t capacity, std::size_t& length) {
    length = 0;
    // The line's characters, up to a CR or the capacity.
    for (;;) {
        if (begin_ == end_) {
            if (textEnded_) {
                return Status::Ok();
            }
            Status status = Fill();
            if (!status.ok()) {
                return status;
            }
            continue;
        }
        const char* start = buffer_.get() + begin_;
        std::size_t window = std::min(end_ - begin_, capacity - length);
        const char* lineEnd = static_cast<const char*>(std::memchr(start, kCarriageReturn, window));
        std::size_t taken = lineEnd != nullptr ? static_cast<std::size_t>(lineEnd - start) : window;
        std::memcpy(line + length, start, taken);
        length += taken;
        begin_ += taken;
        if (lineEnd != nullptr) {
            ++begin_;  // the CR
            break;
        }
        if (length == capacity) {
            // The rest of a longer line, up to and including its CR, is lost.
            for (;;) {
                if (begin_ == end_) {
                    if (textEnded_) {
                        return Status::Ok();
                    }
                    Status status = Fill();
                    if (!status.ok()) {
                        return status;
                    }
                    continue;
                }
                const char* rest = buffer_.get() + begin_;
                const char* cr =
                    static_cast<const char*>(std::memchr(rest, kCarriageReturn, end_ - begin_));
                if (cr != nullptr) {
                    begin_ += static_cast<std::size_t>(cr - rest) + 1;
                    break;
                }
                begin_ = end_;
            }
            break;
        }
    }
    // One LF directly after the CR belongs to the line end.
    while (begin_ == end_ && !textEnded_) {
        Status status = Fill();
        if (!status.ok()) {
            return status;
        }
    }
    if (begin_ < end_ && buffer_[begin_] == kLineFeed) {
        ++begin_;
    }
    return Status::Ok();
}

std::string_view TextReader::TakeCopyableLines(std::size_t capacity) {
    const char* const start = buffer_.get() + begin_;
    const char* const end = buffer_.get() + end_;
    const char* lineStart = start;  // first character of the line being checked
    for (;;) {
#if defined(__SSE2__)
        // 64 bytes at a time: a mask of the CRs and one of the LFs shifted onto them, so that
        // a line costs a few instructions and a block one branch. A block that holds anything
        // else (a lone CR, a line too long) is left to the line-by-line check below.
        const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
        const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
        auto mask = [](const char* at, __m128i pattern) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            return static_cast<std::uint64_t>(
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, pattern))));
        };
        // A block ends at least one byte before the end, so a CR's LF is always in view.
        for (const char* block = lineStart; end - block > 64; block += 64) {
            std::uint64_t returns = 0;
            std::uint64_t feeds = 0;
            for (int part = 0; part < 4; ++part) {
                returns |= mask(block + 16 * part, carriageReturn) << (16 * part);
                feeds |= mask(block + 1 + 16 * part, lineFeed) << (16 * part);
            }
            bool plain = (returns & ~feeds) == 0;
            const char* nextLineStart = lineStart;
            while (returns != 0) {
                const char* lineEnd = block + __builtin_ctzll(returns);
                plain &= static_cast<std::size_t>(lineEnd - nextLineStart) <= capacity;
                nextLineStart = lineEnd + 2;
                returns &= returns - 1;
            }
            if (!plain || static_cast<std::size_t>(block + 64 - nextLineStart) > capacity) {
                break;
            }
            lineStart = nextLineStart;
        }
#endif
        // One line, checked on its own.
        const std::size_t window =
            std::min(static_cast<std::size_t>(end - lineStart), capacity + 1);
        const char* lineEnd = FindByte(lineStart, lineStart + window, kCarriageReturn);
        if (lineEnd == nullptr || lineEnd + 1 == end || lineEnd[1] != kLineFeed) {
            break;
        }
        lineStart = lineEnd + 2;
    }
    const std::size_t length = static_cast<std::size_t>(lineStart - start);
    begin_ += length;
    return std::string_view(start, length);
}

Status TextReader::Close() {
    return files_.Close(handle_);
}

TextWriter::TextWriter(FileSystem& files, Handle handle, std::size_t bufferSize)
    : files_(files),
      handle_(handle),
      buffer_(MakeTextBuffer(std::max(bufferSize, kMinimumWriteBuffer))),
      bufferSize_(std::max(bufferSize, kMinimumWriteBuffer)) {}

Status TextWriter::Flush() {
    if (used_ == 0) {
        return Status::Ok();
    }
    Status status = files_.Write(handle_, std::span<const char>(buffer_.get(), used_));
    if (!status.ok()) {
        return status;
    }
    used_ = 0;
    return Status::Ok();
}

Status TextWriter::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        if (used_ == bufferSize_) {
            Status status = Flush();
            if (!status.ok()) {
                return status;
            }
        }
        std::size_t part = std::min(bytes.size(), bufferSize_ - used_);
        std::memcpy(buffer_.get() + used_, bytes.data(), part);
        used_ += part;
        bytes.remove_prefix(part);
    }
    return Status::Ok();
}

Status TextWriter::WriteLineInParts(std::string_view line) {
    Status status = Write(line);
    if (!status.ok()) {
        return status;
    }
    return WriteLineEnd();
}

Status TextWriter::Reserve(std::size_t size, char*& cursor) {
    if (bufferSize_ - used_ < size) {
        Status status = Flush();
        if (!status.ok()) {
            return status;
        }
    }
    cursor = buffer_.get() + used_;
    return Status::Ok();
}

Status TextWriter::Close() {
    Status status = Flush();
    if (!status.ok()) {
        return status;
    }
    return files_.Close(handle_);
}

}  // namespace dos
