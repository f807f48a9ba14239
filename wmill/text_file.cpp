// The translator's line rule on the text core: an LF ends a line, every CR is dropped, a
// line longer than a TextLine holds is delivered in pieces.
#include "wmill/text_file.h"

#include <algorithm>

#include "textio/find.h"

namespace wmill {

namespace {
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// The first byte in [begin, end) that ends or interrupts a stretch of line text, an LF or a
// CR; `end` when there is none. (The text core has already ended the text at a Ctrl-Z.)
const char* FindLineStop(const char* begin, const char* end) {
    return textio::FindFirstOf<kLineFeed, kCarriageReturn>(begin, end);
}
}  // namespace

textio::Error SourceInput::Read(char* buffer, std::size_t capacity, std::size_t& count) {
    const std::ptrdiff_t got = source_.Read(buffer, capacity);
    if (got < 0) {
        return 1;
    }
    count = static_cast<std::size_t>(got);
    return textio::kNoError;
}

TextInput::TextInput(console32::ByteSource& source)
    : input_(source),
      storage_(textio::MakeAlignedBlock(kBlockSize)),
      block_(input_, storage_.get(), kBlockSize) {}

TextInput::TextInput(console32::ByteSource& source, char* block, std::size_t size)
    : input_(source), block_(input_, block, size) {}

bool TextInput::Refill() {
    if (atEnd_) {
        return false;
    }
    if (block_.EnsureBuffered(1) != textio::kNoError) {
        failed_ = true;
        atEnd_ = true;
        return false;
    }
    if (block_.Empty()) {
        // Nothing from a Ctrl-Z on is read, not even by later calls.
        atEnd_ = true;
        return false;
    }
    return true;
}

std::size_t TextInput::TakeLine(char* text, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity) {
        if (block_.Empty() && !Refill()) {
            break;
        }
        const char* start = block_.Begin();
        const char* end = start + std::min(block_.Buffered(), capacity - length);
        const char* stop = FindLineStop(start, end);
        const std::size_t count = static_cast<std::size_t>(stop - start);
        std::char_traits<char>::copy(text + length, start, count);
        length += count;
        if (stop == end) {
            block_.Take(count);
            continue;
        }
        block_.Take(count + 1);  // a CR is dropped; an LF ends the line
        if (*stop == kLineFeed) {
            break;
        }
    }
    return length;
}

std::string_view TextInput::PeekBlock() {
    if (block_.Empty() && !Refill()) {
        return {};
    }
    return {block_.Begin(), block_.Buffered()};
}

std::string_view TextInput::NextLine(TextLine& line) {
    const std::size_t remaining = block_.Buffered();
    const char* const start = block_.Begin();
    const char* const end = start + std::min(remaining, TextLine::kLineCapacity);
    const char* const stop = FindLineStop(start, end);
    const auto length = static_cast<std::size_t>(stop - start);
    if (stop != end && *stop == kLineFeed) {
        block_.Take(length + 1);
        return {start, length};
    }
    if (stop != end && *stop == kCarriageReturn && length + 1 < remaining && stop[1] == kLineFeed) {
        block_.Take(length + 2);  // the CR is dropped, the LF ends the line
        return {start, length};
    }
    if (stop == end && length == TextLine::kLineCapacity) {
        // A full piece of a longer line; the rest, and its stop, are for the next read.
        block_.Take(length);
        return {start, length};
    }
    // A CR or the block's end comes first: the stream's own reading.
    ReadTextLine(*this, line);
    return line.View();
}

void ReadTextLine(TextInput& input, TextLine& line) {
    const std::size_t length = input.TakeLine(line.text, TextLine::kLineCapacity);
    line.text[length] = '\0';
    line.length = length;
}

TextOutput::TextOutput(console32::ByteSink& sink, std::size_t largestBlock)
    : sink_(sink),
      output_(sink),
      largestBlock_(std::max(largestBlock, kBlockSize)),
      storage_(textio::MakeAlignedBlock(largestBlock_)) {
    block_.emplace(output_, storage_.get(), kBlockSize);
}

TextOutput::TextOutput(console32::ByteSink& sink, char* storage, std::size_t size)
    : sink_(sink), output_(sink), largestBlock_(size) {
    block_.emplace(output_, storage, size);
}

void TextOutput::Enlarge() {
    if (storage_ == nullptr) {
        return;  // the caller's block, as large as it is
    }
    const std::size_t used = block_->Used();
    block_.emplace(output_, storage_.get(), largestBlock_);
    block_->Commit(storage_.get() + used);
}

void TextOutput::WriteLarge(std::string_view bytes) {
    if (!Flush()) {
        return;
    }
    if (bytes.size() >= block_->Capacity()) {
        failed_ = block_->WriteThrough(bytes.data(), bytes.size()) != textio::kNoError;
        return;
    }
    (void)block_->AppendIfRoom(bytes.data(), bytes.size());  // the block is empty
}

bool TextOutput::Flush() {
    if (!failed_) {
        failed_ = block_->Flush() != textio::kNoError;
    }
    block_->Discard();
    return !failed_;
}

bool TextOutput::Close() {
    const bool flushed = Flush();
    const bool closed = sink_.Close();
    failed_ = !(flushed && closed);
    return !failed_;
}

}  // namespace wmill
