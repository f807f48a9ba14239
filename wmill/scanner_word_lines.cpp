// The words strategy of the scanner: where the tables are large and words_ is made, a block is
// marked (the bytes that keys have, its CRs and LFs: MarkBlock, whose vector kernel is
// scanner_marks.cpp) and then scanned line by line by its words, each word's slot asked for
// some words before it is read (ScanWordLines). The vector level that the marking uses is
// chosen here too.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "scanner_core.h"
#include "wmill/scanner.h"

// The vector kernels of MarkBlock, chosen as the scan runs (see VectorLevel): where the build
// makes them (it defines WMILL_MARK_KERNELS).
#if defined(WMILL_MARK_KERNELS) && !defined(WMILL_NO_SIMD)
#define WMILL_MARKS 1
#include "scanner_marks.h"
#else
#define WMILL_MARKS 0
#endif

namespace wmill {

using scanner_core::kCarriageReturn;
using scanner_core::kLineFeed;
using scanner_core::kPieceLength;
using scanner_core::PrefetchAt;

namespace {

// The masks of a word's first 16 bytes: from kWordMasks + 16 - n, n bytes of 0xFF, then 0.
alignas(16) constexpr std::uint8_t kWordMasks[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The first set bit of `bits` (of `words` words) at or after `from`, or `limit` when there is
// none before it.
std::size_t NextBit(const std::uint64_t* bits, std::size_t words, std::size_t from,
                    std::size_t limit) {
    std::size_t word = from / 64;
    if (word >= words) {
        return limit;
    }
    std::uint64_t left = bits[word] & (~std::uint64_t{0} << (from % 64));
    while (left == 0) {
        if (++word == words) {
            return limit;
        }
        left = bits[word];
    }
    return std::min(limit, word * 64 + static_cast<std::size_t>(std::countr_zero(left)));
}

}  // namespace

namespace {

// The level that SetVectorLevel set, or -1 before any: the machine's then.
std::atomic<int> setLevel{-1};

}  // namespace

VectorLevel MachineVectorLevel() {
#if WMILL_MARKS
    static const VectorLevel machine = __builtin_cpu_supports("avx2") ? VectorLevel::kWideShuffles
                                       : __builtin_cpu_supports("ssse3") ? VectorLevel::kShuffles
                                                                         : VectorLevel::kPlain;
    return machine;
#else
    return VectorLevel::kPlain;
#endif
}

VectorLevel SetVectorLevel(VectorLevel level) {
    const VectorLevel used = std::min(level, MachineVectorLevel());
    setLevel.store(static_cast<int>(used), std::memory_order_relaxed);
    return used;
}

VectorLevel UsedVectorLevel() {
    const int level = setLevel.load(std::memory_order_relaxed);
    return level < 0 ? MachineVectorLevel() : static_cast<VectorLevel>(level);
}

void Scanner::MarkBlock(const char* text, std::size_t length, std::uint64_t* keyBits,
                        std::uint64_t* stopBits) const {
    std::size_t done = 0;
#if WMILL_MARKS
    const VectorLevel level = UsedVectorLevel();
    if (level == VectorLevel::kWideShuffles) {
        marks::MarkBy32(keyNibbles_, text, length / 64, keyBits, stopBits);
        done = length / 64 * 64;
    } else if (level == VectorLevel::kShuffles) {
        marks::MarkBy16(keyNibbles_, text, length / 64, keyBits, stopBits);
        done = length / 64 * 64;
    }
#endif
    std::fill(keyBits + done / 64, keyBits + (length + 63) / 64, std::uint64_t{0});
    std::fill(stopBits + done / 64, stopBits + (length + 63) / 64, std::uint64_t{0});
    for (std::size_t index = done; index < length; ++index) {
        const auto byte = static_cast<unsigned char>(text[index]);
        const std::uint64_t bit = std::uint64_t{1} << (index % 64);
        if (byteClass_[byte] != 0) {
            keyBits[index / 64] |= bit;
        }
        if (byte == kLineFeed || byte == kCarriageReturn) {
            stopBits[index / 64] |= bit;
        }
    }
}

// The words of a block in the order they come, found a batch at a time, each with its home
// slot (which ScanWordLines asks for, and the one after it, a batch before it reads them). A
// word is a run of bytes that keys have: it
// begins where such a byte follows one that no key has and ends at the next byte that no key
// has (the byte before the block, the CRs and LFs that end its lines, and the byte after it
// are such bytes). A run's start and end are found by two marks of the block's bits, taken
// in turn. After the block's last word comes a word that begins at kNoWord.
template <typename Bytes>
class Scanner::WordFinder {
  public:
    struct Word {
        std::uint32_t start;  // in the block
        std::uint32_t size;
        const WordSlot* slot;  // null: the table walk
        std::uint64_t key[2];  // head and tail of its key, as a slot holds it (WordTail)
    };
    static constexpr std::uint32_t kNoWord = 0xFFFF'FFFFu;

    // `bits` marks the bytes that keys have of the `size` bytes at `text`, in (size + 63) / 64
    // words and one more that is 0.
    WordFinder(const Scanner& scanner, const char* text, std::size_t size,
               const std::uint64_t* bits)
        : text_(text),
          bits_(bits),
          chunks_((size + 63) / 64),
          readableEnd_(size >= 16 ? size - 15 : 0),
          slots_(scanner.words_.data()),
          shift_(scanner.wordShift_) {
        if (chunks_ != 0) {
            starts_ = StartsOf(0);
        }
    }

    // Finds the next kWordBatch words into `words`, or fewer and the word at kNoWord after
    // them. Returns how many it wrote.
    std::size_t Find(Word* words) {
        // The state in locals, which the stores of the words cannot be taken to change.
        const char* const text = text_;
        const std::size_t chunks = chunks_;
        const std::size_t readableEnd = readableEnd_;
        const WordSlot* const slots = slots_;
        const unsigned shift = shift_;
        std::size_t startChunk = startChunk_;
        std::uint64_t starts = starts_;
        std::size_t found = 0;
        for (; found < kWordBatch; ++found) {
            Word& word = words[found];
            if (starts == 0) {
                do {
                    if (++startChunk >= chunks) {
                        break;
                    }
                    starts = StartsOf(startChunk);
                } while (starts == 0);
                if (starts == 0) {
                    startChunk = chunks;  // and so on every call from now on
                    word.start = kNoWord;
                    word.size = 0;
                    word.slot = nullptr;
                    ++found;
                    break;
                }
            }
            const std::size_t start =
                startChunk * 64 + static_cast<std::size_t>(std::countr_zero(starts));
            starts &= starts - 1;
            const std::size_t length = LengthFrom(start);
            word.start = static_cast<std::uint32_t>(start);
            word.size = static_cast<std::uint32_t>(length);
            word.slot = nullptr;
            // A word whose first byte the root decides by itself is looked up all the same:
            // no longer key that it begins is ever read whole, so it has a slot only when it
            // is that byte alone, which its slot then translates as the root does.
            if (length <= kWordLength && start < readableEnd) {
                std::uint64_t head;
                std::uint64_t tail;
                ReadKey(text + start, length, head, tail);
                tail = WordTail(tail, length);
                word.key[0] = head;
                word.key[1] = tail;
                word.slot = slots + (WordHash(head, tail) >> shift);
            }
        }
        startChunk_ = startChunk;
        starts_ = starts;
        return found;
    }

  private:
    // The length of the word that begins at `start`: up to the first byte not marked from its
    // start on, among the 57 or more marks that the 8 bytes of marks from the one of its start
    // hold; beyond, chunk by chunk (the block ends in a byte not marked, or at the 0 word of
    // marks after it).
    [[gnu::always_inline]] std::size_t LengthFrom(std::size_t start) const {
        std::uint64_t marks;
        std::memcpy(&marks, reinterpret_cast<const unsigned char*>(bits_) + start / 8,
                    sizeof marks);
        std::size_t length = static_cast<std::size_t>(std::countr_zero(~(marks >> (start % 8))));
        if (length >= 57) {
            std::size_t chunk = (start + 57) / 64;
            std::uint64_t unmarked = ~bits_[chunk] & (~std::uint64_t{0} << ((start + 57) % 64));
            while (unmarked == 0) {
                unmarked = ~bits_[++chunk];
            }
            length = chunk * 64 + static_cast<std::size_t>(std::countr_zero(unmarked)) - start;
        }
        return length;
    }

    // The `length` bytes (1 to 16) at `at`, of which 16 can be read, and 0 past them: the first
    // 8 as a little-endian `head`, the rest as `tail`.
    [[gnu::always_inline]] static void ReadKey(const char* at, std::size_t length,
                                               std::uint64_t& head, std::uint64_t& tail) {
        const typename Bytes::Block bytes =
            Bytes::And(Bytes::Load(at), Bytes::Load(kWordMasks + 16 - length));
        head = Bytes::Low(bytes);
        tail = Bytes::High(bytes);
    }

    std::uint64_t StartsOf(std::size_t chunk) const {
        return bits_[chunk] & ~(bits_[chunk] << 1 | (chunk != 0 ? bits_[chunk - 1] >> 63 : 0));
    }

    const char* text_;
    const std::uint64_t* bits_;
    std::size_t chunks_;
    std::size_t readableEnd_;  // 16 bytes can be read from a position before this one
    const WordSlot* slots_;
    unsigned shift_;
    std::size_t startChunk_ = 0;
    std::uint64_t starts_ = 0;  // the starts not yet taken in the chunk startChunk_
};

// ScanWordLines's scan of one block, in steps that share its state as members. Every step is
// inlined into ScanWordLines, and the object's address never leaves it, so that the members
// are kept as locals would be: the output's bytes are written through char pointers, which
// could otherwise be taken to change them.
//
// The room that a word takes at most without a table walk: its output copied as a block of
// kWordCopy bytes, and the bytes before it as one of 16; a line's last bytes as one of 16 and
// its line break take less. The room for a batch of words is made as the batch begins and
// after whatever else writes, so that a word needs no look at the room. The room is held in
// members (at_, room_), handed back to `output` around what writes through it.
//
// The words come in two batches: the one being written, and the next, found when the writing
// of the one before it begins. As each word is written, the slots of the word as far on in the
// next batch are asked for (the home slot and the one after it): a slot is asked for
// kWordBatch words before it is read, one word's at a time, so that the processor is never
// asked for many at once. The words run on from line to line, so that the first words of a
// line were asked for while lines before it were written.
template <typename Bytes>
class Scanner::WordLines {
  public:
    using Word = typename WordFinder<Bytes>::Word;
    static constexpr std::size_t kWordRoom = kWordCopy + 16;
    static constexpr std::size_t kBatchRoom = (kWordBatch + 1) * kWordRoom;

    // `stops` marks the block's CRs and LFs; `finder` finds its words into `batches`.
    [[gnu::always_inline]] WordLines(const Scanner& scanner, std::string_view block,
                                     const std::uint64_t* stops, WordFinder<Bytes>& finder,
                                     Word (&batches)[2][kWordBatch], Cursor& output)
        : scanner_(scanner),
          block_(block),
          text_(block.data()),
          size_(block.size()),
          stops_(stops),
          chunks_((block.size() + 63) / 64),
          readableEnd_(block.size() >= 16 ? block.size() - 15 : 0),
          output_(output),
          at_(output.at),
          room_(output.end),
          finder_(finder),
          word_(batches[0]),
          next_(batches[1]) {
        MakeRoom();
        batchEnd_ = word_ + finder_.Find(word_);
        for (const Word* first = word_; first != batchEnd_; ++first) {
            PrefetchAt(first->slot, 0);
            PrefetchAt(first->slot, sizeof(WordSlot));
        }
        finder_.Find(next_);
        ahead_ = next_;
    }

    // The whole block; returns the lines it cut first.
    [[gnu::always_inline]] std::size_t Scan(bool continuesCutLine) {
        std::size_t lineStart = ScanCrLfLines();
        while (lineStart != size_) {
            const ShortLine line = ShortLineAt(lineStart);
            if (line.lineFeed == size_) {
                lineStart = ScanAsBlock(lineStart, lineStart == 0 && continuesCutLine);
            } else {
                ScanShortLine(lineStart, line.end);
                lineStart = line.lineFeed + 1;
            }
        }
        output_.at = at_;
        return cutLines_;
    }

  private:
    // A line from `lineStart` that is short, with no CR but the one before its LF: `end` is
    // where its characters end (at its CR or its LF), `lineFeed` its LF; `lineFeed` is the
    // block's size when the line is not such a line (a piece or longer, with a CR within it,
    // or without an LF in the block).
    struct ShortLine {
        std::size_t end;
        std::size_t lineFeed;
    };
    [[gnu::always_inline]] ShortLine ShortLineAt(std::size_t lineStart) const {
        // A line of fewer characters than a piece has its CR or LF this near.
        const std::size_t searched = lineStart + std::min(size_ - lineStart, kPieceLength);
        const std::size_t lineEnd = NextBit(stops_, chunks_, lineStart, searched);
        std::size_t lineFeed = size_;
        if (lineEnd != searched) {
            if (text_[lineEnd] == kLineFeed) {
                lineFeed = lineEnd;
            } else if (lineEnd + 1 != size_ && text_[lineEnd + 1] == kLineFeed) {
                lineFeed = lineEnd + 1;
            }
        }
        return {lineEnd, lineFeed};
    }

    // Where the block begins with lines that all end in a CR and an LF, hold no other CR and
    // are shorter than a piece, each line's break is its own CR and LF: those lines are
    // written as they are but for their words, the gaps between the words running on across
    // the line ends, and a word's walk reading no further than its line's CR. Returns where
    // they end.
    [[gnu::always_inline]] std::size_t ScanCrLfLines() {
        std::size_t linesEnd = 0;
        while (linesEnd != size_) {
            const ShortLine line = ShortLineAt(linesEnd);
            if (line.lineFeed == size_ || line.lineFeed != line.end + 1) {
                break;  // not a short line, or one that ends in an LF alone
            }
            linesEnd = line.lineFeed + 1;
        }
        std::size_t position = 0;  // the next byte not yet written for
        for (; word_->start < linesEnd; Advance()) {
            WriteWord(position, [&](std::size_t from, std::size_t until) {
                const std::size_t lineEnd = NextBit(stops_, chunks_, until, size_);
                return from + scanner_.ScanLineUntil(text_ + from, 0, until - from, lineEnd - from,
                                                     output_);
            });
        }
        Through([&] {
            output_.Write(text_ + position, linesEnd - position);
            output_.Reserve(kBatchRoom);
        });
        return linesEnd;
    }

    // A line of a piece or more, with a CR within it, or without an LF in the block, from
    // `lineStart`: a block of its own, whose words are passed. Returns where it ends.
    [[gnu::always_inline]] std::size_t ScanAsBlock(std::size_t lineStart, bool afterCut) {
        const std::size_t found = block_.find(kLineFeed, lineStart);
        const std::size_t after = found != std::string_view::npos ? found + 1 : size_;
        Through([&] {
            cutLines_ +=
                BlockScan(scanner_, block_.substr(lineStart, after - lineStart), output_, afterCut)
                    .Run();
            output_.Reserve(kBatchRoom);
        });
        while (word_->start < after) {
            Advance();
        }
        return after;
    }

    // A short line, with no CR but the one before its LF (or the LF) at `lineEnd`, by its
    // words, then its last bytes and its line break.
    [[gnu::always_inline]] void ScanShortLine(std::size_t lineStart, std::size_t lineEnd) {
        std::size_t position = lineStart;  // the next byte not yet written for
        for (; word_->start < lineEnd; Advance()) {
            WriteWord(position, [&](std::size_t from, std::size_t until) {
                return lineStart + scanner_.ScanLineUntil(text_ + lineStart, from - lineStart,
                                                          until - lineStart, lineEnd - lineStart,
                                                          output_);
            });
        }
        const std::size_t last = lineEnd > position ? lineEnd - position : 0;
        if (last <= 16 && position < readableEnd_) {
            if (static_cast<std::size_t>(room_ - at_) < kBatchRoom) {
                Through([&] { output_.Reserve(kBatchRoom); });
            }
            std::memcpy(at_, text_ + position, 16);
            at_ += last;
            std::memcpy(at_, "\r\n", 2);
            at_ += 2;
        } else {
            Through([&] {
                output_.Write(text_ + position, last);
                output_.WriteLineBreak();
                output_.Reserve(kBatchRoom);
            });
        }
    }

    // Writes the gap before the word in hand and the word, from `position` on: the word as its
    // slot holds it, or by `walk` from `position` to its end, which returns where the walk
    // stopped.
    template <typename Walk>
    [[gnu::always_inline]] void WriteWord(std::size_t& position, Walk walk) {
        PrefetchAt(ahead_->slot, 0);
        PrefetchAt(ahead_->slot, sizeof(WordSlot));
        // The word in locals, which the writing cannot be taken to change.
        const std::size_t start = word_->start;
        const std::size_t end = start + word_->size;
        const WordSlot* const slot = word_->slot;
        // The bytes before the word, which no key has: the root writes each as it is. An
        // attempt reads at most one byte past its run, and that byte no key has, so the
        // position is never past the next run's start (and if it were, the table walk
        // would take the run on from there). A word with a slot to look in begins 16 bytes
        // or more before the block's end, so that a gap of 16 or fewer before it is copied
        // as one block.
        const std::size_t gap = start - position;  // past 16 when the position is past it
        if (slot != nullptr && gap <= 16) {
            std::memcpy(at_, text_ + position, 16);
            at_ += gap;
            position = start;
            if (const WordSlot* const holder = Holder(slot, word_->key)) {
                std::memcpy(at_, holder->output, kWordCopy);
                at_ += holder->outputLength;
                position = end;
                return;
            }
        } else if (position <= start) {
            Through([&] {
                output_.Write(text_ + position, gap);
                output_.Reserve(kBatchRoom);
            });
            position = start;
        }
        if (position < end) {
            Through([&] {
                position = walk(position, end);
                output_.Reserve(kBatchRoom);
            });
        }
    }

    // The slot that holds `key`, from the home slot `slot` on, or null: the home slot or the
    // next, both asked for, chosen without a branch; then on by one, past the other words
    // with the same home slot, up to an empty slot (whose key, 0, is no word's).
    [[gnu::always_inline]] static const WordSlot* Holder(const WordSlot* slot,
                                                         const std::uint64_t* key) {
        const typename Bytes::Block wanted = Bytes::Load(key);
        const auto holds = [wanted](const WordSlot* candidate) {
            return Bytes::Same(Bytes::Load(candidate), wanted);
        };
        slot += static_cast<std::size_t>(!holds(slot));
        bool found = holds(slot);
        while (!found && slot->length != 0) {
            ++slot;
            found = holds(slot);
        }
        return found ? slot : nullptr;
    }

    // On to the next word; the word at kNoWord is never passed.
    [[gnu::always_inline]] void Advance() {
        ++ahead_;
        if (++word_ == batchEnd_) {
            word_ = next_;
            next_ = batchEnd_ - kWordBatch;
            batchEnd_ = word_ + kWordBatch;
            finder_.Find(next_);
            ahead_ = next_;
            MakeRoom();
        }
    }

    // Runs `write`, which writes through output_, with the room handed to it and back.
    template <typename Write>
    [[gnu::always_inline]] void Through(Write write) {
        output_.at = at_;
        write();
        at_ = output_.at;
        room_ = output_.end;
    }

    [[gnu::always_inline]] void MakeRoom() {
        if (static_cast<std::size_t>(room_ - at_) < kBatchRoom) {
            Through([&] { output_.Reserve(kBatchRoom); });
        }
    }

    const Scanner& scanner_;
    const std::string_view block_;
    const char* const text_;
    const std::size_t size_;
    const std::uint64_t* const stops_;
    const std::size_t chunks_;
    const std::size_t readableEnd_;  // 16 bytes can be read from a position before this one
    Cursor& output_;
    char* at_;    // where the next output byte goes
    char* room_;  // the end of the room
    WordFinder<Bytes>& finder_;
    Word* word_;  // the word in hand, in the batch being written
    Word* next_;  // the next batch
    Word* batchEnd_ = nullptr;
    const Word* ahead_ = nullptr;  // the word as far on in the next batch
    std::size_t cutLines_ = 0;     // the lines whose first cut the block makes
};

template <typename Bytes>
std::size_t Scanner::ScanWordsBy(std::string_view block, const std::uint64_t* keyBits,
                                 const std::uint64_t* stopBits, Cursor& output,
                                 bool continuesCutLine) const {
    WordFinder<Bytes> finder(*this, block.data(), block.size(), keyBits);
    typename WordFinder<Bytes>::Word batches[2][kWordBatch] = {};
    WordLines<Bytes> lines(*this, block, stopBits, finder, batches, output);
    return lines.Scan(continuesCutLine);
}

std::size_t Scanner::ScanWordLines(std::string_view block, Cursor& output, bool continuesCutLine,
                                   Scratch& scratch) const {
    // The marks in the scratch, each vector grown on its own (one may have grown before the
    // other's growth failed) and its size checked where it is used; MarkBlock sets every
    // word of the block's, and the word after them is set here.
    const std::size_t chunks = (block.size() + 63) / 64;
    std::vector<std::uint64_t>& keyBits = scratch.keyBits_;
    std::vector<std::uint64_t>& stopBits = scratch.stopBits_;
    if (keyBits.size() < chunks + 1) {
        keyBits.resize(chunks + 1);
    }
    if (stopBits.size() < chunks + 1) {
        stopBits.resize(chunks + 1);
    }
    if (keyBits.size() < chunks + 1 || stopBits.size() < chunks + 1) {
        throw std::logic_error("ScanWordLines: the marks are shorter than the block");
    }
    MarkBlock(block.data(), block.size(), keyBits.data(), stopBits.data());
    keyBits[chunks] = 0;  // ends a word that ends the block
    stopBits[chunks] = 0;
#if WMILL_SSE2
    if (UsedVectorLevel() != VectorLevel::kPlain) {
        return ScanWordsBy<scanner_core::Sse2Bytes>(block, keyBits.data(), stopBits.data(), output,
                                                    continuesCutLine);
    }
#endif
    return ScanWordsBy<scanner_core::PlainBytes>(block, keyBits.data(), stopBits.data(), output,
                                                 continuesCutLine);
}

}  // namespace wmill
