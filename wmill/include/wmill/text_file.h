// DOS text files as the translator reads and writes them. On reading, every CR byte is
// dropped wherever it stands, a Ctrl-Z byte ends the file, and a line ends at an LF;
// on writing, every line break is CR LF and no Ctrl-Z is added.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "console32/console32.h"
#include "textio/aligned_block.h"
#include "textio/blocks.h"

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

// The console's byte source as the text core's input: a failed read is error 1.
class SourceInput final : public textio::Source {
  public:
    explicit SourceInput(console32::ByteSource& source) : source_(source) {}
    textio::Error Read(char* buffer, std::size_t capacity, std::size_t& count) override;

  private:
    console32::ByteSource& source_;
};

// The console's byte sink as the text core's output: a failed write is error 1.
class SinkOutput final : public textio::Sink {
  public:
    explicit SinkOutput(console32::ByteSink& sink) : sink_(sink) {}
    textio::Error Write(const char* bytes, std::size_t count) override {
        return sink_.Write(bytes, count) ? textio::kNoError : 1;
    }

  private:
    console32::ByteSink& sink_;
};

// A text input stream over an open file. It reads the file in large blocks and reaches
// its end state at the end of the file, at a Ctrl-Z, or at a read error; a read error
// is remembered so that the caller can report it.
class TextInput {
  public:
    // 128 KiB per read: beyond that a larger block saves nothing measurable.
    static constexpr std::size_t kBlockSize = 128 * 1024;

    // Reads through a block of kBlockSize bytes of its own.
    explicit TextInput(console32::ByteSource& source);
    // Reads through the caller's `block` of `size` bytes (at least 1), which must outlive the
    // stream: a caller that reads many small files one after another makes the block once.
    TextInput(console32::ByteSource& source, char* block, std::size_t size);

    // True once a read has met the end of the file, a Ctrl-Z or a read error.
    bool AtEnd() const { return atEnd_; }
    // True when a read of the file failed.
    bool Failed() const { return failed_; }

    // Takes the bytes of the file, every CR dropped, storing them in `text`, until it has
    // taken an LF (not stored), has stored `capacity` bytes, or the text ends; at the end
    // of the file, a Ctrl-Z or a read error it puts the stream in its end state. Returns
    // the number stored. Scans the block a stretch at a time instead of byte by byte.
    std::size_t TakeLine(char* text, std::size_t capacity);

    // The bytes read and not yet taken, reading the first block of them when there are none:
    // the start of the text as it is, for a caller that looks at it before taking its lines,
    // which stay as they would be. Empty at the end of the text (which the stream is then in).
    std::string_view PeekBlock();

    // The next line, exactly as ReadTextLine(*this, line) would deliver it. A line that
    // lies whole in the block already read, with no CR but one just before its LF and no
    // Ctrl-Z, is not copied:
    // the view is then of the block, valid until the next read of this stream; any other
    // line is read into `line` and the view is of it.
    std::string_view NextLine(TextLine& line);

  private:
    // Makes sure a byte is buffered; false, with the stream in its end state, when the
    // text has ended or the read failed.
    bool Refill();

    SourceInput input_;
    textio::AlignedBlock storage_;  // the block, unless it is the caller's
    textio::BlockReader block_;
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
    // Gathers bytes in a block of kBlockSize bytes, with room kept for Enlarge to make it
    // `largestBlock` bytes (at least kBlockSize); the room's memory is not touched before.
    explicit TextOutput(console32::ByteSink& sink, std::size_t largestBlock = kBlockSize);
    // Gathers bytes in the caller's `storage` of `size` bytes (at least 1), which must
    // outlive the stream; Enlarge changes nothing.
    TextOutput(console32::ByteSink& sink, char* storage, std::size_t size);

    // Appends bytes as they are.
    void Write(std::string_view bytes) {
        if (!block_->AppendIfRoom(bytes.data(), bytes.size())) {
            WriteLarge(bytes);
        }
    }
    // Appends one line break, CR LF.
    void WriteLineBreak() { Write("\r\n"); }

    // Direct filling of the block, for a writer that produces many small pieces: `Free`
    // and `End` bound the room left, the writer fills it from `Free` on and hands the end
    // of what it filled to `Fill`. MakeRoom writes the block out first when fewer than
    // `size` bytes are free (`size` at most kBlockSize); after a failed write the block
    // still takes bytes, which are never written.
    char* Free() { return block_->Free(); }
    char* End() { return block_->Limit(); }
    void Fill(char* end) { block_->Commit(end); }
    void MakeRoom(std::size_t size) {
        if (block_->Room() < size) {
            Flush();
        }
    }
    static constexpr std::size_t kBlockSize = 256 * 1024;

    // Makes the block as large as the room kept for it, for a long output, which then takes
    // fewer writes; what is gathered stays. End changes.
    void Enlarge();

    // The bytes gathered and not yet written, for a caller that writes them itself and
    // then has them forgotten.
    std::string_view Gathered() const { return {block_->Free() - block_->Used(), block_->Used()}; }
    void Forget() { block_->Discard(); }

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
    SinkOutput output_;
    const std::size_t largestBlock_;
    textio::AlignedBlock storage_;              // largestBlock_ bytes, unless the caller's
    std::optional<textio::BlockWriter> block_;  // through storage_, made anew by Enlarge
    bool failed_ = false;
};

}  // namespace wmill
