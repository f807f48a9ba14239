#include "wmill/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wmill {

namespace {

// The bytes that the root's fast loop takes at most before it makes room again: the room
// for a stretch, 8 bytes per byte, stays well below the output block's 256 KiB.
constexpr std::size_t kStretch = 4096;

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr std::size_t kPieceLength = TextLine::kLineCapacity;


// How many of the `length` bytes of a chain at `bytes` (followed by at least kSpare
// readable bytes) the `available` bytes of the text at `text` begin with.
std::size_t MatchChain(const char* text, std::size_t available, const char* bytes,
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

// The length of the current piece after the bytes [begin, end) of a block, which it had
// before them: the characters after the last LF among them, CRs not counted.
std::size_t PieceLengthAfter(const char* begin, const char* end, std::size_t length) {
    const char* from = end;
    while (from != begin && from[-1] != kLineFeed) {
        --from;
    }
    if (from != begin) {
        length = 0;
    }
    return length + static_cast<std::size_t>(end - from) -
           static_cast<std::size_t>(std::count(from, end, kCarriageReturn));
}

// Blocks at least this long are scanned in kBlockParts parts at once when the tables are
// large.
constexpr std::size_t kPartedBlock = 16 * 1024;
constexpr std::size_t kBlockParts = 4;

}  // namespace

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


inline Scanner::Transition Scanner::Next(Transition state, unsigned char byte) const {
    const std::uint32_t* record = table_.data() + state;
    const std::uint32_t count = record[0];
    if (count == kDense) {
        return record[1 + byteClass_[byte]];
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(record + 1);
    const std::uint32_t* targets = record + 1 + (count + 3) / 4;
#if defined(__SSE2__)
    // Sixteen bytes at a time; table_ ends in kSpare bytes, so a block never reads past it.
    const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
    for (std::uint32_t base = 0; base < count; base += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + base));
        auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
        if (count - base < 16) {
            found &= (1u << (count - base)) - 1;
        }
        if (found != 0) {
            return targets[base + static_cast<std::uint32_t>(__builtin_ctz(found))];
        }
    }
#else
    for (std::uint32_t index = 0; index < count; ++index) {
        if (bytes[index] == byte) {
            return targets[index];
        }
    }
#endif
    return kGiveUp;
}

std::size_t Scanner::TableBytes() const {
    return sizeof root_ + sizeof blockRoot_ + sizeof rootTransitions_ + sizeof byteClass_ +
           table_.size() * sizeof(std::uint32_t) + chains_.size() +
           replacements_.size() * sizeof(Piece) + texts_.size() +
           pairBytes_.size() * sizeof(std::uint64_t) + pairLengths_.size();
}

void Scanner::CopyPairs(const char* begin, const char* end, Cursor& output) const {
    char* at = output.at;
    const char* byte = begin;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time, read as one word whose 16-bit quarters are the indexes of
        // its four pairs; as in CopyInline, the places are found two lengths at a time.
        const std::uint64_t* const pairBytes = pairBytes_.data();
        const std::uint8_t* const pairLengths = pairLengths_.data();
        for (; end - byte >= 8; byte += 8) {
            std::uint64_t text;
            std::memcpy(&text, byte, sizeof text);
            const std::size_t first = text & 0xFFFF;
            const std::size_t second = (text >> 16) & 0xFFFF;
            const std::size_t third = (text >> 32) & 0xFFFF;
            const std::size_t fourth = text >> 48;
            const std::size_t firstLength = pairLengths[first];
            const std::size_t thirdLength = pairLengths[third];
            std::memcpy(at, &pairBytes[first], sizeof(std::uint64_t));
            std::memcpy(at + firstLength, &pairBytes[second], sizeof(std::uint64_t));
            char* const half = at + (firstLength + pairLengths[second]);
            std::memcpy(half, &pairBytes[third], sizeof(std::uint64_t));
            std::memcpy(half + thirdLength, &pairBytes[fourth], sizeof(std::uint64_t));
            at = half + (thirdLength + pairLengths[fourth]);
        }
    }
    for (; byte != end; ++byte) {
        const RootEntry& entry = blockRoot_[static_cast<unsigned char>(*byte)];
        std::memcpy(at, &entry, sizeof entry);
        at += entry.length;
    }
    output.at = at;
}

inline const char* Scanner::CopyInline(const RootEntry* root, const char* begin,
                                       const char* end, Cursor& output) const {
    if (root == blockRoot_ && !pairLengths_.empty()) {
        CopyPairs(begin, end, output);  // every entry is inline
        return end;
    }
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

template <bool kInBlock>
Scanner::AttemptEnd Scanner::Attempt(const char* text, std::size_t start, std::size_t limit,
                                     Cursor& output) const {
    // A byte read that no key has here gives up: in a block an LF or a CR ends the line
    // instead and stays unread; any other is written with the candidate.
    const auto giveUpAt = [&](std::size_t position) -> AttemptEnd {
        if (kInBlock && (text[position] == kLineFeed || text[position] == kCarriageReturn)) {
            return {position, true};
        }
        output.Write(text + start, position + 1 - start);
        return {position + 1, false};
    };
    Transition transition = rootTransitions_[static_cast<unsigned char>(text[start])];
    std::size_t position = start + 1;
    for (;;) {
        if ((transition & kMatch) != 0) {
            const Piece& piece = replacements_[transition & ~kMatch];
            output.WriteShort(texts_.data() + piece.offset, piece.length);
            return {position, false};
        }
        if ((transition & kChain) != 0) {
            const char* record = chains_.data() + (transition & ~kChain);
            std::uint32_t header[3];
            std::memcpy(header, record, sizeof header);
            const char* bytes = record + kChainHeader;
            const std::size_t matched =
                MatchChain(text + position, limit - position, bytes, header[0]);
            position += matched;
            if (matched < header[0]) {
                if (position == limit) {
                    break;  // the line ends within a key
                }
                return giveUpAt(position);
            }
            transition = header[1];
            if ((transition & kMatch) != 0) {
                output.WriteShort(bytes + header[0], header[2]);
                return {position, false};
            }
            continue;
        }
        if (position == limit) {
            break;  // the line ends within a key
        }
        transition = Next(transition, static_cast<unsigned char>(text[position]));
        if (transition == kGiveUp) {
            return giveUpAt(position);
        }
        ++position;
    }
    output.Write(text + start, position - start);
    return {position, false};
}

void Scanner::ScanLine(std::string_view line, Cursor& output) const {
    const char* const text = line.data();
    const std::size_t size = line.size();
    std::size_t position = 0;  // next unread character of the line
    while (position < size) {
        // The root decides most bytes by itself: a byte that begins no key, or a key of
        // one byte with a short replacement. Room for a whole stretch of such bytes is
        // made first, so that the loop over them tests nothing but the entry.
        const std::size_t stretch = std::min(size - position, kStretch);
        output.Reserve(stretch * RootEntry::kInlineLength + sizeof(RootEntry));
        const char* const begin = text + position;
        const char* const stop = CopyInline(root_, begin, begin + stretch, output);
        position += static_cast<std::size_t>(stop - begin);
        if (stop == begin + stretch) {
            continue;
        }
        position = Attempt<false>(text, position, size, output).position;
    }
}

void Scanner::TranslateLine(std::string_view line, TextOutput& output) const {
    Cursor cursor(output);
    ScanLine(line, cursor);
}

std::size_t Scanner::ScanAcrossCarriageReturns(std::string_view block, std::size_t start,
                                               std::size_t& column, Cursor& output) const {
    TextLine line;
    std::size_t position = start;
    while (position < block.size() && column + line.length < kPieceLength &&
           block[position] != kLineFeed) {
        if (block[position] != kCarriageReturn) {
            line.text[line.length++] = block[position];
        }
        ++position;
    }
    column += line.length;
    ScanLine(line.View(), output);
    return position;
}

bool Scanner::ScanBlockStep(BlockScan& scan) const {
    Cursor& cursor = *scan.output;
    const char* const text = scan.block.data();
    const std::size_t size = scan.block.size();
    for (;;) {
        if (scan.column == kPieceLength) {
            cursor.WriteLineBreak();  // a full piece is always followed by another
            scan.column = 0;
        }
        if (scan.position == size) {
            return false;
        }
        // As in ScanLine, with the entries that drop a CR and turn an LF into a line
        // break; a stretch ends no later than the piece, whose length is then found anew.
        const std::size_t stretch =
            std::min({size - scan.position, kStretch, kPieceLength - scan.column});
        cursor.Reserve(stretch * RootEntry::kInlineLength + sizeof(RootEntry));
        const char* const begin = text + scan.position;
        const char* const stop = CopyInline(blockRoot_, begin, begin + stretch, cursor);
        scan.position += static_cast<std::size_t>(stop - begin);
        scan.column = PieceLengthAfter(begin, stop, scan.column);
        if (stop == begin + stretch) {
            continue;
        }
        const std::size_t start = scan.position;
        const std::size_t limit = start + std::min(size - start, kPieceLength - scan.column);
        const AttemptEnd end = Attempt<true>(text, start, limit, cursor);
        if (end.atLineStop) {
            if (text[end.position] == kCarriageReturn && end.position + 1 < size &&
                text[end.position + 1] != kLineFeed) {
                // A CR within the line, which the attempt must read past: the rest of the
                // piece, without its CRs, is scanned as a line.
                scan.position = ScanAcrossCarriageReturns(scan.block, start, scan.column, cursor);
                return true;
            }
            cursor.Write(text + start, end.position - start);
        }
        scan.position = end.position;
        scan.column += end.position - start;
        return true;
    }
}

namespace {

// The translation of the later parts of a block while the first is scanned: one set per
// thread, kept from block to block so that its storage is made once.
struct LaterParts {
    class Gathered final : public console32::ByteSink {
      public:
        bool Write(const char* bytes, std::size_t count) override {
            bytes_.append(bytes, count);
            return true;
        }
        bool Close() override { return true; }
        std::string bytes_;
    };
    struct Part {
        Gathered sink;
        TextOutput output{sink};
    };
    Part parts[kBlockParts - 1];
};

}  // namespace

void Scanner::TranslateBlock(std::string_view block, TextOutput& output) const {
    // Where the tables outgrow the processor's nearest caches, an attempt spends most of its
    // time waiting for them; parts of the block, scanned an attempt at a time in turn, let
    // the processor wait for several at once. Each part but the last ends after an LF, so
    // that each is a block of its own.
    std::size_t ends[kBlockParts];  // where each part ends
    std::size_t parts = 0;
    if (halvesBlocks_ && block.size() >= kPartedBlock) {
        for (std::size_t part = 1; part < kBlockParts; ++part) {
            const std::size_t lineFeed = block.find(kLineFeed, block.size() * part / kBlockParts);
            if (lineFeed == std::string_view::npos) {
                break;
            }
            if (parts == 0 || lineFeed + 1 > ends[parts - 1]) {
                ends[parts++] = lineFeed + 1;
            }
        }
    }
    if (parts == 0) {
        Cursor cursor(output);
        BlockScan scan{block, 0, 0, &cursor};
        while (ScanBlockStep(scan)) {
        }
        return;
    }
    ends[parts++] = block.size();
    thread_local LaterParts later;
    for (std::size_t part = 1; part < parts; ++part) {
        later.parts[part - 1].sink.bytes_.clear();
    }
    {
        std::optional<Cursor> cursors[kBlockParts];
        BlockScan scans[kBlockParts];
        bool going[kBlockParts];
        std::size_t begin = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            cursors[part].emplace(part == 0 ? output : later.parts[part - 1].output);
            scans[part] = {block.substr(begin, ends[part] - begin), 0, 0, &*cursors[part]};
            going[part] = true;
            begin = ends[part];
        }
        for (std::size_t left = parts; left > 0;) {
            for (std::size_t part = 0; part < parts; ++part) {
                if (going[part] && !ScanBlockStep(scans[part])) {
                    going[part] = false;
                    --left;
                }
            }
        }
    }
    for (std::size_t part = 1; part < parts; ++part) {
        later.parts[part - 1].output.Flush();
        output.Write(later.parts[part - 1].sink.bytes_);
    }
}

}  // namespace wmill
