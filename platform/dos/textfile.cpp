// DOS text files over large buffers.
#include "dos/textfile.h"

#include <algorithm>
#include <cstring>

namespace dos {

TextReader::TextReader(FileSystem& files, Handle handle, std::size_t bufferSize)
    : files_(files),
      handle_(handle),
      buffer_(new char[std::max<std::size_t>(bufferSize, 1)]),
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

Status TextReader::AtEnd(bool& atEnd) {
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

Status TextReader::Close() {
    return files_.Close(handle_);
}

TextWriter::TextWriter(FileSystem& files, Handle handle, std::size_t bufferSize)
    : files_(files),
      handle_(handle),
      buffer_(new char[std::max(bufferSize, kMinimumWriteBuffer)]),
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

Status TextWriter::WriteLine(std::string_view line) {
    if (line.size() + 2 <= bufferSize_ - used_) {
        char* cursor = buffer_.get() + used_;
        std::memcpy(cursor, line.data(), line.size());
        cursor[line.size()] = kCarriageReturn;
        cursor[line.size() + 1] = kLineFeed;
        used_ += line.size() + 2;
        return Status::Ok();
    }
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
