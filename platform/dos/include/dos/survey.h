// What the DOS tools notice about the text they read, and the warnings they give from it at the
// end of a run: lines cut at the capacity, a text with Unix line ends (which the tools read as
// one long line), and a UTF-8 text given where code page 866 is read. The warnings go to
// standard error; they change no output file, no standard output and no exit code.
//
// Nothing here allocates or throws, so the same code serves a freestanding build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "dos/dos.h"

namespace dos {

// Facts about a text, gathered from its bytes in the order they are read.
class TextSurvey {
  public:
    // Takes the next bytes of the text; a Ctrl-Z among them ends the text, and neither it nor
    // anything after it (here or in a later call) is looked at.
    void Add(const char* bytes, std::size_t count);

    bool HasCarriageReturn() const { return carriageReturn_; }
    bool HasLineFeed() const { return lineFeed_; }
    // LF bytes but no CR: lines that end as on Unix, which a DOS tool reads as one line.
    bool LooksLikeUnixText() const { return lineFeed_ && !carriageReturn_; }
    // Most bytes 0x80..0xFF of the text (or of its first kUtf8Sample of them) stand in
    // two-byte UTF-8 sequences of Cyrillic letters (U+0400..U+04FF): a code page 866 text
    // holds such pairs only where a line drawing sign 0xD0..0xD3 meets a letter.
    bool LooksLikeUtf8() const { return highBytes_ > 0 && 2 * cyrillicPairBytes_ > highBytes_; }

    // The number of bytes 0x80..0xFF after which the UTF-8 verdict stands: the beginning of
    // a text tells its encoding, and a long text is not counted through to its end.
    static constexpr std::uint64_t kUtf8Sample = 65536;

  private:
    void CountUtf8(const unsigned char* bytes, std::size_t count);

    bool ended_ = false;  // A Ctrl-Z has been met.
    bool carriageReturn_ = false;
    bool lineFeed_ = false;
    bool leadPending_ = false;             // The last byte looked at may begin a Cyrillic pair.
    std::uint64_t highBytes_ = 0;          // Bytes 0x80..0xFF counted.
    std::uint64_t cyrillicPairBytes_ = 0;  // Of them, the bytes of whole Cyrillic pairs.
};

// A FileSystem that hands every call on to another one and shows the bytes that reads through
// one chosen handle give to a TextSurvey.
class SurveyedFileSystem final : public FileSystem {
  public:
    SurveyedFileSystem(FileSystem& files, TextSurvey& survey) : files_(files), survey_(survey) {}

    // From now on the reads through handle go to the survey.
    void Survey(Handle handle) { surveyed_ = handle; }

    Status OpenRead(std::string_view name, Handle& handle) override {
        return files_.OpenRead(name, handle);
    }
    Status StandardInput(Handle& handle) override { return files_.StandardInput(handle); }
    Status Create(std::string_view name, Handle& handle) override {
        return files_.Create(name, handle);
    }
    Status Read(Handle handle, std::span<char> buffer, std::size_t& count) override {
        Status status = files_.Read(handle, buffer, count);
        if (status.ok() && handle == surveyed_) {
            survey_.Add(buffer.data(), count);
        }
        return status;
    }
    Status Write(Handle handle, std::span<const char> bytes) override {
        return files_.Write(handle, bytes);
    }
    Status Close(Handle handle) override { return files_.Close(handle); }
    bool IsSameFile(Handle handle, std::string_view name) override {
        return files_.IsSameFile(handle, name);
    }

  private:
    FileSystem& files_;
    TextSurvey& survey_;
    Handle surveyed_ = -1;
};

// What a run tells the user about its input at its end.
struct InputWarnings {
    std::string_view program;      // the program's name, which begins each line
    std::uint64_t cutLines = 0;    // lines longer than the capacity
    std::size_t lineCapacity = 0;  // characters of a line that are kept
    bool unixLineEnds = false;     // LF bytes but no CR in the input
    bool utf8 = false;             // the input looks like UTF-8 text (checked by swconv only)
};

// Writes one line to standard error for each warning that applies: the lines cut (how many, at
// which length, and, for a text with Unix line ends, how to convert it first), and a UTF-8
// input with the command that converts it to code page 866. Writes nothing when none applies.
// A warning that cannot be written changes nothing: the run has done its work.
void WriteInputWarnings(const Dos& dos, const InputWarnings& warnings);

}  // namespace dos
