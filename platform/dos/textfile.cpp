// The DOS tools' line rule on the text core: a CR LF pair, a CR or an LF ends a line, the rest
// of a line longer than the caller takes is skipped; and the judgement of the text's encoding
// from its start.
#include "dos/textfile.h"

#include <cstdint>
#include <cstring>

namespace dos {

TextReader::TextReader(FileSystem& files, Handle handle, std::size_t bufferSize)
    : file_(files, handle), storage_(bufferSize), block_(file_, storage_.data(), storage_.size()) {}

Status TextReader::AtEndOfBuffer(bool& atEnd) {
    if (Status status = Refill(); !status.ok()) {
        return status;
    }
    atEnd = block_.Empty();
    return Status::Ok();
}

TextEncoding TextReader::ReadEncoding() {
    // Reads until the block is full, the text has ended, or the reads have brought a byte from
    // 0x80 up and the longest character it may begin, and end in no character cut short: a
    // file fills the block at once, and a pipe or a keyboard is not waited for once its text
    // has shown what it is. A failure is not the look's to report (see the header): what
    // was read before it stays buffered, and the next read of the line loop meets it again.
    std::size_t looked = 0;  // Buffered bytes known to be ASCII.
    for (;;) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(block_.Begin());
        while (looked < block_.Buffered() && bytes[looked] < 0x80) {
            ++looked;
        }
        // A character cut at the end of what came may be a file's last bytes: one more read
        // tells.
        const bool shown = block_.Buffered() - looked >= kMaxUtf8Length &&
                           !EndsInCutSequence(block_.Begin(), block_.Buffered());
        const bool full = block_.Buffered() == storage_.size();
        if (shown || full || block_.Ended()) {
            break;
        }
        if (!Status{block_.EnsureBuffered(block_.Buffered() + 1)}.ok()) {
            break;
        }
    }
    const bool textGoesOn = !block_.Ended();
    const Utf8Verdict verdict = JudgeUtf8(block_.Begin(), block_.Buffered(), textGoesOn);
    if (verdict == Utf8Verdict::kByteOrderMark) {
        block_.Take(kUtf8ByteOrderMarkLength);
    }
    return verdict == Utf8Verdict::kNotUtf8 ? TextEncoding::kCp866 : TextEncoding::kUtf8;
}

Status TextReader::ReadLine(char* line, std::size_t capacity, std::size_t& length) {
    length = 0;
    char ended = 0;  // The CR or LF that ended the line; 0 when the text's end did.
    // The line's characters, up to a line end or the capacity.
    for (;;) {
        if (Status status = Refill(); !status.ok()) {
            return status;
        }
        if (block_.Empty()) {
            return Status::Ok();  // the text ended within the line
        }
        const char* start = block_.Begin();
        const char* windowEnd = start + std::min(block_.Buffered(), capacity - length);
        const char* lineEnd = textio::FindFirstOf<kCarriageReturn, kLineFeed>(start, windowEnd);
        const std::size_t taken = static_cast<std::size_t>(lineEnd - start);
        std::memcpy(line + length, start, taken);
        length += taken;
        if (lineEnd != windowEnd) {
            ended = *lineEnd;
            block_.Take(taken + 1);  // the CR or LF
            break;
        }
        block_.Take(taken);
        if (length == capacity) {
            if (Status status = SkipRestOfLine(ended); !status.ok()) {
                return status;
            }
            break;
        }
    }
    if (ended != kCarriageReturn) {
        return Status::Ok();
    }
    // One LF directly after the CR belongs to the line end.
    if (Status status = Refill(); !status.ok()) {
        return status;
    }
    if (!block_.Empty() && *block_.Begin() == kLineFeed) {
        block_.Take(1);
    }
    return Status::Ok();
}

Status TextReader::SkipRestOfLine(char& ended) {
    ended = 0;
    for (;;) {
        if (Status status = Refill(); !status.ok()) {
            return status;
        }
        if (block_.Empty()) {
            return Status::Ok();
        }
        const char* lineEnd =
            textio::FindFirstOf<kCarriageReturn, kLineFeed>(block_.Begin(), block_.End());
        if (lineEnd != block_.End()) {
            ended = *lineEnd;
            block_.TakeUpTo(lineEnd + 1);
            return Status::Ok();
        }
        block_.TakeUpTo(lineEnd);
    }
}

std::string_view TextReader::TakeCopyableLines(std::size_t capacity) {
    const char* const start = block_.Begin();
    const char* const end = block_.End();
    const char* lineStart = start;  // first character of the line being checked
    for (;;) {
        if constexpr (textio::kVectorised) {
            // 64 bytes at a time: a mask of the CRs and one of the LFs shifted onto them, so
            // that a line costs a few instructions and a block one branch. The masks are equal
            // when every CR has its LF and every LF its CR; a block that holds anything else
            // (a lone CR or LF, a line too long) is left to the line-by-line check below. A
            // block ends at least one byte before the end, so a CR's LF is always in view; the
            // byte before the first block is looked at on its own, every later block's first
            // byte lies in the LF mask of the block before.
            for (const char* block = lineStart; end - block > 64 && *lineStart != kLineFeed;
                 block += 64) {
                std::uint64_t returns = textio::MatchMask64<kCarriageReturn>(block);
                const std::uint64_t feeds = textio::MatchMask64<kLineFeed>(block + 1);
                bool plain = returns == feeds;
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
        }
        // One line, checked on its own.
        const char* windowEnd =
            lineStart + std::min(static_cast<std::size_t>(end - lineStart), capacity + 1);
        const char* lineEnd = textio::FindFirstOf<kCarriageReturn, kLineFeed>(lineStart, windowEnd);
        if (lineEnd == windowEnd || *lineEnd != kCarriageReturn || lineEnd + 1 == end ||
            lineEnd[1] != kLineFeed) {
            break;
        }
        lineStart = lineEnd + 2;
    }
    block_.TakeUpTo(lineStart);
    return std::string_view(start, static_cast<std::size_t>(lineStart - start));
}

TextWriter::TextWriter(FileSystem& files, Handle handle, std::size_t bufferSize)
    : file_(files, handle),
      storage_(std::max(bufferSize, kMinimumWriteBuffer)),
      block_(file_, storage_.data(), storage_.size()) {}

Status TextWriter::WriteLineInParts(std::string_view line) {
    Status status = Write(line);
    if (!status.ok()) {
        return status;
    }
    return WriteLineEnd();
}

Status TextWriter::Close() {
    Status status = Flush();
    if (!status.ok()) {
        return status;
    }
    return file_.Close();
}

}  // namespace dos
