// The block reader's refill and the block writer's copying and writing. Uses nothing of the
// C++ library, so that it builds without one (it then needs memcpy and memmove only).
#include "textio/blocks.h"

#include "textio/find.h"

namespace textio {

namespace {

// The first Ctrl-Z in [begin, end), or `end`. A whole block is searched at once, so where there
// is a C library its memchr, which uses the widest vectors the processor has, is worth its
// call.
const char* FindEndOfText(const char* begin, const char* end) {
#if __STDC_HOSTED__
    const void* found = __builtin_memchr(begin, kEndOfText, static_cast<std::size_t>(end - begin));
    return found != nullptr ? static_cast<const char*>(found) : end;
#else
    return FindFirstOf<kEndOfText>(begin, end);
#endif
}

}  // namespace

Error BlockReader::ReadMore(std::size_t count) {
    if (count > capacity_) {
        count = capacity_;
    }
    while (end_ - begin_ < count && !ended_) {
        // What is left moves to the front, so that the rest of the storage takes the read.
        if (begin_ == end_) {
            begin_ = 0;
            end_ = 0;
        } else if (begin_ > 0) {
            __builtin_memmove(storage_, storage_ + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        std::size_t got = 0;
        if (Error error = source_.Read(storage_ + end_, capacity_ - end_, got); error != kNoError) {
            return error;
        }
        if (got == 0) {
            ended_ = true;
            break;
        }
        const char* const read = storage_ + end_;
        const char* const endOfText = FindEndOfText(read, read + got);
        end_ += static_cast<std::size_t>(endOfText - read);
        ended_ = endOfText != read + got;
    }
    return kNoError;
}

Error BlockWriter::Append(const char* bytes, std::size_t count) {
    while (count > 0) {
        if (used_ == capacity_) {
            if (Error error = Flush(); error != kNoError) {
                return error;
            }
        }
        const std::size_t room = capacity_ - used_;
        const std::size_t part = count < room ? count : room;
        __builtin_memcpy(storage_ + used_, bytes, part);
        used_ += part;
        bytes += part;
        count -= part;
    }
    return kNoError;
}

Error BlockWriter::Flush() {
    if (used_ == 0) {
        return kNoError;
    }
    if (Error error = sink_.Write(storage_, used_); error != kNoError) {
        return error;
    }
    used_ = 0;
    return kNoError;
}

}  // namespace textio
