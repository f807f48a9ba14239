#include "wmill/text_file.h"

#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wmill {

namespace {
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFile = '\x1a';  // Ctrl-Z
constexpr std::size_t kPageSize = 4096;

// The first byte in [begin, end) that ends or interrupts a stretch of line text: an LF,
// a CR or a Ctrl-Z; `end` when there is none.
const char* FindLineStop(const char* begin, const char* end) {
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8(kLineFeed);
    const __m128i carriageReturn = _mm_set1_epi8(kCarriageReturn);
    const __m128i endOfFile = _mm_set1_epi8(kEndOfFile);
    while (end - begin >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, lineFeed), _mm_cmpeq_epi8(chunk, carriageReturn)),
            _mm_cmpeq_epi8(chunk, endOfFile));
        const int mask = _mm_movemask_epi8(stops);
        if (mask != 0) {
            return begin + __builtin_ctz(static_cast<unsigned>(mask));
        }
        begin += 16;
    }
#endif
    while (begin != end && *begin != kLineFeed && *begin != kCarriageReturn &&
           *begin != kEndOfFile) {
        ++begin;
    }
    return begin;
}
}  // namespace

void AlignedBlockDelete::operator()(char* block) const {
    ::operator delete[](block, std::align_val_t{kPageSize});
}

AlignedBlock MakeAlignedBlock(std::size_t size) {
    return AlignedBlock(static_cast<char*>(::operator new[](size, std::align_val_t{kPageSize})));
}

TextInput::TextInput(console32::ByteSource& source)
    : source_(source), block_(MakeAlignedBlock(kBlockSize)) {}

bool TextInput::Refill() {
    if (atEnd_) {
        return false;
    }
    const std::ptrdiff_t count = source_.Read(block_.get(), kBlockSize);
    if (count <= 0) {
        atEnd_ = true;
        failed_ = count < 0;
        return false;
    }
    blockLength_ = static_cast<std::size_t>(count);
    blockPosition_ = 0;
    return true;
}

bool TextInput::NextByte(char& byte) {
    for (;;) {
        if (blockPosition_ == blockLength_ && !Refill()) {
            return false;
        }
        const char next = block_[blockPosition_++];
        if (next == kCarriageReturn) {
            continue;
        }
        if (next == kEndOfFile) {
            // Nothing from the Ctrl-Z on is read, not even by later calls.
            atEnd_ = true;
            blockPosition_ = blockLength_;
            return false;
        }
        byte = next;
        return true;
    }
}

std::size_t TextInput::TakeLine(char* text, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity) {
        if (blockPosition_ == blockLength_ && !Refill()) {
            break;
        }
        const char* start = block_.get() + blockPosition_;
        const char* end = start + std::min(blockLength_ - blockPosition_, capacity - length);
        const char* stop = FindLineStop(start, end);
        const std::size_t count = static_cast<std::size_t>(stop - start);
        std::char_traits<char>::copy(text + length, start, count);
        length += count;
        blockPosition_ += count;
        if (stop == end) {
            continue;
        }
        if (*stop == kEndOfFile) {
            // Nothing from the Ctrl-Z on is read, not even by later calls.
            atEnd_ = true;
            blockPosition_ = blockLength_;
            break;
        }
        ++blockPosition_;  // a CR is dropped; an LF ends the line
        if (*stop == kLineFeed) {
            break;
        }
    }
    return length;
}

std::string_view TextInput::NextLine(TextLine& line) {
    const std::size_t remaining = blockLength_ - blockPosition_;
    const char* const start = block_.get() + blockPosition_;
    const char* const end = start + std::min(remaining, TextLine::kLineCapacity);
    const char* const stop = FindLineStop(start, end);
    const auto length = static_cast<std::size_t>(stop - start);
    if (stop != end && *stop == kLineFeed) {
        blockPosition_ += length + 1;
        return {start, length};
    }
    if (stop != end && *stop == kCarriageReturn && length + 1 < remaining && stop[1] == kLineFeed) {
        blockPosition_ += length + 2;  // the CR is dropped, the LF ends the line
        return {start, length};
    }
    if (stop == end && length == TextLine::kLineCapacity) {
        // A full piece of a longer line; the rest, and its stop, are for the next read.
        blockPosition_ += length;
        return {start, length};
    }
    // A CR, a Ctrl-Z or the block's end comes first: the stream's own reading.
    ReadTextLine(*this, line);
    return line.View();
}

void ReadTextLine(TextInput& input, TextLine& line) {
    const std::size_t length = input.TakeLine(line.text, TextLine::kLineCapacity);
    line.text[length] = '\0';
    line.length = length;
}

TextOutput::TextOutput(console32::ByteSink& sink)
    : sink_(sink), block_(MakeAlignedBlock(kBlockSize)) {}

void TextOutput::WriteLarge(std::string_view bytes) {
    if (!Flush()) {
        return;
    }
    if (bytes.size() >= kBlockSize) {
        failed_ = !sink_.Write(bytes.data(), bytes.size());
        return;
    }
    std::char_traits<char>::copy(block_.get(), bytes.data(), bytes.size());
    blockLength_ = bytes.size();
}

bool TextOutput::Flush() {
    if (!failed_ && blockLength_ > 0) {
        failed_ = !sink_.Write(block_.get(), blockLength_);
    }
    blockLength_ = 0;
    return !failed_;
}

bool TextOutput::Close() {
    const bool flushed = Flush();
    const bool closed = sink_.Close();
    failed_ = !(flushed && closed);
    return !failed_;
}

}  // namespace wmill
