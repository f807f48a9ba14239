// DOS text files as the translator reads and writes them. On reading, every CR byte is
// dropped wherever it stands, a Ctrl-Z byte ends the file, and a line ends at an LF;
// on writing, every line break is CR LF and no Ctrl-Z is added.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "console32/console32.h"

namespace wmill {

// A line as ReadTextLine delivers it: at most kLineCapacity characters, followed by a
// zero byte. The text may itself hold zero bytes, so it is measured by `length`.
struct TextLine {
    static constexpr std::size_t kBufferSize = 4096;
    static constexpr std::size_t kLineCapacity = 4094;  // characters stored by one read

    char text[kBufferSize];
    std::size_t length = 0;

    std::string_view View() const { return {text, length}; }
};

// A block of file bytes that starts on a page boundary: the system copies into and out
// of such a block several times faster than into one that starts elsewhere in a page.
struct AlignedBlockDelete {
    void operator()(char* block) const;
};
using AlignedBlock = std::unique_ptr<char[], AlignedBlockDelete>;
// A block of `size` bytes on a page boundary. Throws std::bad_alloc.
AlignedBlock MakeAlignedBlock(std::size_t size);

// A text input stream over an open file. It reads the file in large blocks and reaches
// its end state at the end of the file, at a Ctrl-Z, or at a read error; a read error
// is remembered so that the caller can report it.
class TextInput {
  public:
    explicit TextInput(console32::ByteSource& source);

    // True once a read has met the end of the file, a Ctrl-Z or a read error.
    bool AtEnd() const { return atEnd_; }
    // True when a read of the file failed.
    bool Failed() const { return failed_; }

    // Takes the next byte that is not a CR into `byte`. Returns false, and puts the
    // stream in its end state, at the end of the file, at a Ctrl-Z or on a read error.
    bool NextByte(char& byte);

    // Takes bytes as NextByte would, storing them in `text`, until it has taken an LF
    // (not stored), has stored `capacity` bytes, or NextByte would return false. Returns
    // the number stored. Scans the block a stretch at a time instead of byte by byte.
    std::size_t TakeLine(char* text, std::size_t capacity);

    // The next line, exactly as ReadTextLine(*this, line) would deliver it. A line that
    // lies whole in the block already read, with no CR but one just before its LF and no
    // Ctrl-Z, is not copied:
    // the view is then of the block, valid until the next read of this stream; any other
    // line is read into `line` and the view is of it.
    std::string_view NextLine(TextLine& line);

  private:
    bool Refill();

    // 128 KiB per read: beyond that a larger block saves nothing measurable.
    static constexpr std::size_t kBlockSize = 128 * 1024;

    console32::ByteSource& source_;
    AlignedBlock block_;
    std::size_t blockLength_ = 0;
    std::size_t blockPosition_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

// Reads one line: the characters up to the next LF (which is taken but not stored),
// at most TextLine::kLineCapacity of them; having stored that many it stops without
// taking more, so the next read goes on in the middle of the line. The read that meets
// the end of the file puts the stream in its end state and still delivers what it
// read; a read that finds nothing delivers an empty line.
void ReadTextLine(TextInput& input, TextLine& line);

// A text output stream over an open file. Bytes are gathered in a large block and
// written when it is full, at Flush and at Close. The first failed write is remembered;
// after it nothing more is written.
class TextOutput {
  public:
    explicit TextOutput(console32::ByteSink& sink);

    // Appends bytes as they are.
    void Write(std::string_view bytes) {
        if (bytes.size() <= kBlockSize - blockLength_) {
            std::char_traits<char>::copy(block_.get() + blockLength_, bytes.data(), bytes.size());
            blockLength_ += bytes.size();
            return;
        }
        WriteLarge(bytes);
    }
    // Appends one line break, CR LF.
    void WriteLineBreak() { Write("\r\n"); }

    // Direct filling of the block, for a writer that produces many small pieces: `Free`
    // and `End` bound the room left, the writer fills it from `Free` on and hands the end
    // of what it filled to `Fill`. MakeRoom writes the block out first when fewer than
    // `size` bytes are free (`size` at most kBlockSize); after a failed write the block
    // still takes bytes, which are never written.
    char* Free() { return block_.get() + blockLength_; }
    char* End() { return block_.get() + kBlockSize; }
    void Fill(char* end) { blockLength_ = static_cast<std::size_t>(end - block_.get()); }
    void MakeRoom(std::size_t size) {
        if (kBlockSize - blockLength_ < size) {
            Flush();
        }
    }
    static constexpr std::size_t kBlockSize = 256 * 1024;

    // Writes out every gathered byte; false when any write so far failed.
    bool Flush();
    // Flushes, then closes the file; false when any write, the flush or the close
    // failed. Called at most once.
    bool Close();
    // True when a write has failed.
    bool Failed() const { return failed_; }

  private:
    void WriteLarge(std::string_view bytes);

    console32::ByteSink& sink_;
    AlignedBlock block_;
    std::size_t blockLength_ = 0;
    bool failed_ = false;
};

}  // namespace wmill
