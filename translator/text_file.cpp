/*
 * Turns blocks of raw bytes into text and gathers text into blocks for writing. Input passes from
 * the source through Refill and NextByte to ReadTextLine, losing its CRs and ending at a Ctrl-Z.
 * On the output side a failed write is remembered and stops later ones, so callers may check once,
 * at Flush or Close.
 */
#include "text_file.h"

namespace wmill {

namespace {
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFile = '\x1a';  // Ctrl-Z
}  // namespace

TextInput::TextInput(console32::ByteSource& source)
    : source_(source), block_(std::make_unique<char[]>(kBlockSize)) {}

// Call only when the block is used up, since it is overwritten. A count of zero is the end and a
// negative one a failure; after either the source is not read again.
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

void ReadTextLine(TextInput& input, TextLine& line) {
    std::size_t length = 0;
    char byte = 0;
    // The length is tested first so that no byte is taken without room for it. After a full piece,
    // a following LF stays unread and makes the next line empty.
    while (length < TextLine::kLineCapacity && input.NextByte(byte)) {
        if (byte == kLineFeed) {
            break;
        }
        line.text[length++] = byte;
    }
    line.text[length] = '\0';
    line.length = length;
}

TextOutput::TextOutput(console32::ByteSink& sink)
    : sink_(sink), block_(std::make_unique<char[]>(kBlockSize)) {}

void TextOutput::WriteLarge(std::string_view bytes) {
    // What was gathered earlier must reach the sink first, or the bytes would change order.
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
    // Emptied after a failure too: those bytes are dropped.
    blockLength_ = 0;
    return !failed_;
}

bool TextOutput::Close() {
    const bool flushed = Flush();
    // The sink is closed even when the flush failed.
    const bool closed = sink_.Close();
    failed_ = !(flushed && closed);
    return !failed_;
}

}  // namespace wmill
