// The scanner's core, which every scan strategy (scanner.cpp: lines and one scan through a
// block; scanner_lanes.cpp: a block in parts; scanner_word_lines.cpp: a block by its words) and
// the builder share: the transition step, written once (Scanner::Next, the look-up of a prefix
// state's record, and Scanner::TakeStep, one transition of an attempt taken over the text),
// the vector-width policies that its small kernels are written over (PlainBytes, Sse2Bytes),
// the output cursor, the root's copy of the bytes it decides alone (Scanner::CopyInline), and
// the block scan that the other strategies hand their long lines to. Included by the scanner's
// sources only; what the loops take is inline, so that each is compiled with it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "wmill/scanner.h"

// SSE2 for the look-ups of a record's bytes, of a word's key and of its slot, as the build
// allows; without it (or with WMILL_NO_SIMD defined, as a test builds it once more) the plain
// policy alone (see Sse2Bytes and PlainBytes), with the same results.
#if defined(__SSE2__) && !defined(WMILL_NO_SIMD)
#define WMILL_SSE2 1
#include <emmintrin.h>
#else
#define WMILL_SSE2 0
#endif

namespace wmill::scanner_core {

// The bytes that the root's fast loop takes at most before it makes room again: the room
// for a stretch, 8 bytes per byte, stays well below the output block's 256 KiB.
constexpr std::size_t kStretch = 4096;

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr std::size_t kPieceLength = TextLine::kLineCapacity;

// Asks for the cache line `offset` bytes after `base`, which need not lie in any array.
// Inlined always: a call to a function that does nothing but this would otherwise be taken
// for one without effect and dropped.
[[gnu::always_inline]] inline void PrefetchAt(const void* base, std::size_t offset) {
#if defined(__GNUC__)
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base) + offset));
#else
    static_cast<void>(base);
    static_cast<void>(offset);
#endif
}

// The vector-width policies that the scanner's small kernels are written over once: the
// search of a record's bytes (Scanner::Next), a word's key read from the text and its
// comparison with a slot's (the words strategy). A Block is 16 bytes; Find compares
// kFindBytes bytes at once with one byte and gives bit i for the byte at i.

// The plain policy: a block as two 64-bit numbers (little-endian, as the words' table reads
// them), a record's bytes one at a time. The only policy of a build without SSE2, and the
// one that the plain vector level takes (VectorLevel::kPlain).
struct PlainBytes {
    struct Block {
        std::uint64_t low;
        std::uint64_t high;
    };
    static constexpr std::size_t kFindBytes = 1;
    static Block Load(const void* at) {
        Block block;
        std::memcpy(&block.low, at, sizeof block.low);
        std::memcpy(&block.high, static_cast<const char*>(at) + 8, sizeof block.high);
        return block;
    }
    static Block And(Block a, Block b) { return {a.low & b.low, a.high & b.high}; }
    static bool Same(Block a, Block b) { return ((a.low ^ b.low) | (a.high ^ b.high)) == 0; }
    static std::uint64_t Low(Block block) { return block.low; }
    static std::uint64_t High(Block block) { return block.high; }
    static unsigned Find(const unsigned char* at, unsigned char byte) {
        return *at == byte ? 1u : 0u;
    }
};

#if WMILL_SSE2
// SSE2: a block in one register, a record's bytes 16 at a time.
struct Sse2Bytes {
    using Block = __m128i;
    static constexpr std::size_t kFindBytes = 16;
    static Block Load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
    static Block And(Block a, Block b) { return _mm_and_si128(a, b); }
    static bool Same(Block a, Block b) { return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF; }
    static std::uint64_t Low(Block block) {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(block));
    }
    static std::uint64_t High(Block block) {
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(block, block)));
    }
    static unsigned Find(const unsigned char* at, unsigned char byte) {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(Load(at), _mm_set1_epi8(static_cast<char>(byte)))));
    }
};
// The policy of the record search, which every scan takes: the widest that the build has.
using RecordBytes = Sse2Bytes;
#else
using RecordBytes = PlainBytes;
#endif

// How many of the `length` bytes of a chain at `bytes` (followed by at least kSpare
// readable bytes) the `available` bytes of the text at `text` begin with.
inline std::size_t MatchChain(const char* text, std::size_t available, const char* bytes,
                              std::size_t length) {
    std::size_t matched = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time while the text has them; the lowest differing byte of the
        // two blocks is where they part.
        while (matched < length && available - matched >= 8) {
            std::uint64_t read;
            std::uint64_t wanted;
            std::memcpy(&read, text + matched, 8);
            std::memcpy(&wanted, bytes + matched, 8);
            const std::uint64_t differ = read ^ wanted;
            const std::size_t same =
                differ == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(differ)) / 8;
            const std::size_t taken = std::min(same, length - matched);
            matched += taken;
            if (taken < 8) {
                return matched;
            }
        }
    }
    while (matched < length && matched < available && text[matched] == bytes[matched]) {
        ++matched;
    }
    return matched;
}

}  // namespace wmill::scanner_core

namespace wmill {

// The output block as the scan fills it: a cursor into the stream's block and the block's
// end, handed back to the stream when the scan is done (or when it must write through it).
class Scanner::Cursor {
  public:
    explicit Cursor(TextOutput& output) : at(output.Free()), end(output.End()), output_(output) {}
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor() { output_.Fill(at); }

    // Makes sure that `room` bytes (at most the block's size) can be filled from `at`.
    void Reserve(std::size_t room) {
        if (static_cast<std::size_t>(end - at) < room) {
            output_.Fill(at);
            output_.MakeRoom(room);
            Reload();
        }
    }
    // Writes `count` bytes; through the stream when they do not fit the room.
    void Write(const char* bytes, std::size_t count) {
        if (count > static_cast<std::size_t>(end - at)) {
            output_.Fill(at);
            output_.Write(std::string_view(bytes, count));
            Reload();
            return;
        }
        std::memcpy(at, bytes, count);
        at += count;
    }
    // Writes `count` bytes that are followed by at least kSpare readable bytes.
    void WriteShort(const char* bytes, std::size_t count) {
        if (count <= kSpare && static_cast<std::size_t>(end - at) >= kSpare) {
            std::memcpy(at, bytes, kSpare);
            at += count;
            return;
        }
        Write(bytes, count);
    }
    void WriteLineBreak() { Write("\r\n", 2); }

    char* at;   // where the next output byte goes
    char* end;  // the end of the room

  private:
    void Reload() {
        at = output_.Free();
        end = output_.End();
    }

    TextOutput& output_;
};

// The block strategy: a block as the file holds it, by one scan through it: the root's entries
// for a block (a CR dropped, an LF a line break) copied in stretches, an attempt wherever they
// stop, the characters of each piece counted so that a line is cut after kLineCapacity. The
// other strategies hand it the lines they do not take (long ones, or with a CR within).
class Scanner::BlockScan {
  public:
    // A scan of `block` into `output`; `afterCut` tells that the block begins in a line that
    // the text before it cut.
    BlockScan(const Scanner& scanner, std::string_view block, Cursor& output, bool afterCut)
        : scanner_(scanner), block_(block), output_(output), afterCut_(afterCut) {}
    BlockScan(const BlockScan&) = delete;
    BlockScan& operator=(const BlockScan&) = delete;

    // Scans the whole block; returns the lines whose first cut it made, as TranslateBlock
    // does.
    std::size_t Run();
    // The same with the root's entries copied by pairs (only once they are joined).
    std::size_t RunByPairs();
    // True when the block ends within a line that it cut.
    bool AfterCut() const { return afterCut_; }

  private:
    // Scans on through the next attempt; false, having done nothing more, once the block is
    // done.
    template <bool kByPairs>
    bool Step();
    // The rest of the piece from `start` on, one that holds a CR within the line: its
    // characters without CRs translated as a line. Returns the position after them.
    std::size_t AcrossCarriageReturns(std::size_t start);

    const Scanner& scanner_;
    const std::string_view block_;
    Cursor& output_;
    std::size_t position_ = 0;  // the next unread byte
    std::size_t column_ = 0;    // the characters of the current piece read so far
    bool afterCut_;             // the current piece follows a cut of its line
    std::size_t cutLines_ = 0;  // the lines whose first cut the scan made
};

[[gnu::always_inline]] inline const char* Scanner::CopyInline(const RootEntry* root,
                                                              const char* begin, const char* end,
                                                              Cursor& output) const {
    char* at = output.at;
    const char* byte = begin;
    if constexpr (std::endian::native == std::endian::little) {
        // Four bytes at a time: an entry is one 64-bit word whose top byte is its length,
        // and kNotInline is the only length with the top bit set, so one test of the four
        // words together finds whether all are inline.
        static_assert(RootEntry::kNotInline >= 0x80 && RootEntry::kInlineLength < 0x80);
        const auto word = [root](const char* at) {
            std::uint64_t entry;
            std::memcpy(&entry, &root[static_cast<unsigned char>(*at)], sizeof entry);
            return entry;
        };
        for (; end - byte >= 4; byte += 4) {
            const std::uint64_t first = word(byte);
            const std::uint64_t second = word(byte + 1);
            const std::uint64_t third = word(byte + 2);
            const std::uint64_t fourth = word(byte + 3);
            if (((first | second | third | fourth) >> 63) != 0) {
                break;
            }
            // Each entry goes where the one before ends; the places are found two lengths
            // at a time, so that the next stretch of four waits for two additions only.
            const std::size_t firstLength = first >> 56;
            const std::size_t thirdLength = third >> 56;
            std::memcpy(at, &first, sizeof first);
            std::memcpy(at + firstLength, &second, sizeof second);
            char* const half = at + (firstLength + (second >> 56));
            std::memcpy(half, &third, sizeof third);
            std::memcpy(half + thirdLength, &fourth, sizeof fourth);
            at = half + (thirdLength + (fourth >> 56));
        }
    }
    for (; byte != end; ++byte) {
        const RootEntry& entry = root[static_cast<unsigned char>(*byte)];
        if (entry.length == RootEntry::kNotInline) {
            break;
        }
        std::memcpy(at, &entry, sizeof entry);
        at += entry.length;
    }
    output.at = at;
    return byte;
}

inline Scanner::Transition Scanner::Next(Transition state, unsigned char byte) const {
    const std::uint32_t* record = table_.data() + state;
    const std::uint32_t count = record[0];
    if (count == kDense) {
        return record[1 + byteClass_[byte]];
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(record + 1);
    const std::uint32_t* targets = record + 1 + (count + 3) / 4;
    // kFindBytes bytes at a time; table_ ends in kSpare bytes, so a block never reads past it.
    using Bytes = scanner_core::RecordBytes;
    for (std::uint32_t base = 0; base < count; base += Bytes::kFindBytes) {
        unsigned found = Bytes::Find(bytes + base, byte);
        if (count - base < Bytes::kFindBytes) {
            found &= (1u << (count - base)) - 1;
        }
        if (found != 0) {
            return targets[base + static_cast<std::uint32_t>(std::countr_zero(found))];
        }
    }
    return kGiveUp;
}

[[gnu::always_inline]] inline Scanner::StepEnd Scanner::TakeStep(Transition transition,
                                                                 const char* at,
                                                                 const char* limit) const {
    if ((transition & kMatch) != 0) {
        const Piece& piece = replacements_[transition & ~kMatch];
        return {StepEnd::kMatched, at, kGiveUp, texts_.data() + piece.offset, piece.length};
    }
    if ((transition & kChain) != 0) {
        const char* const record = chains_.data() + (transition & ~kChain);
        std::uint32_t header[3];
        std::memcpy(header, record, sizeof header);
        const char* const bytes = record + kChainHeader;
        const std::size_t matched =
            scanner_core::MatchChain(at, static_cast<std::size_t>(limit - at), bytes, header[0]);
        at += matched;
        if (matched < header[0]) {
            return {at == limit ? StepEnd::kLineEnds : StepEnd::kGivesUp, at, kGiveUp, nullptr, 0};
        }
        if ((header[1] & kMatch) != 0) {
            return {StepEnd::kMatched, at, kGiveUp, bytes + header[0], header[2]};
        }
        return {StepEnd::kGoesOn, at, header[1], nullptr, 0};
    }
    if (at == limit) {
        return {StepEnd::kLineEnds, at, kGiveUp, nullptr, 0};
    }
    const Transition next = Next(transition, static_cast<unsigned char>(*at));
    if (next == kGiveUp) {
        return {StepEnd::kGivesUp, at, kGiveUp, nullptr, 0};
    }
    return {StepEnd::kGoesOn, at + 1, next, nullptr, 0};
}

}  // namespace wmill
