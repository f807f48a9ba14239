#include "wmill/scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wmill {

namespace {

// The bytes that the root's fast loop takes at most before it makes room again: the room
// for a stretch, 11 bytes per byte, stays well below the output block's 256 KiB.
constexpr std::size_t kStretch = 4096;

}  // namespace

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
    return sizeof root_ + sizeof byteClass_ + table_.size() * sizeof(std::uint32_t) +
           chains_.size() + replacements_.size() * sizeof(Piece) + texts_.size();
}

void Scanner::TranslateLine(std::string_view line, TextOutput& output) const {
    const char* const text = line.data();
    const std::size_t size = line.size();
    char* cursor = output.Free();  // where the next output byte goes
    char* end = output.End();

    // Writes `count` bytes from `bytes`; through the stream when they do not fit the room.
    auto write = [&](const char* bytes, std::size_t count) {
        if (count > static_cast<std::size_t>(end - cursor)) {
            output.Fill(cursor);
            output.Write(std::string_view(bytes, count));
            cursor = output.Free();
            end = output.End();
            return;
        }
        std::memcpy(cursor, bytes, count);
        cursor += count;
    };
    // Writes `count` bytes that are followed by at least kSpare readable bytes.
    auto writeShort = [&](const char* bytes, std::size_t count) {
        if (count <= kSpare && static_cast<std::size_t>(end - cursor) >= kSpare) {
            std::memcpy(cursor, bytes, kSpare);
            cursor += count;
            return;
        }
        write(bytes, count);
    };
    auto writeReplacement = [&](Transition match) {
        const Piece& piece = replacements_[match & ~kMatch];
        writeShort(texts_.data() + piece.offset, piece.length);
    };

    std::size_t position = 0;  // next unread character of the line
    while (position < size) {
        // The root decides most bytes by itself: a byte that begins no key, or a key of
        // one byte with a short replacement. Room for a whole stretch of such bytes is
        // made first, so that the loop over them tests nothing but the entry.
        const std::size_t stretch = std::min<std::size_t>(size - position, kStretch);
        const std::size_t room = stretch * RootEntry::kInlineLength + sizeof(RootEntry);
        if (static_cast<std::size_t>(end - cursor) < room) {
            output.Fill(cursor);
            output.MakeRoom(room);
            cursor = output.Free();
            end = output.End();
        }
        const char* byte = text + position;
        const char* const stretchEnd = byte + stretch;
        const RootEntry* entry = nullptr;
        for (; byte != stretchEnd; ++byte) {
            entry = &root_[static_cast<unsigned char>(*byte)];
            if (entry->length == RootEntry::kNotInline) {
                break;
            }
            std::memcpy(cursor, entry, sizeof *entry);
            cursor += entry->length;
        }
        position = static_cast<std::size_t>(byte - text);
        if (byte == stretchEnd) {
            continue;
        }
        // One attempt, from the root.
        const std::size_t start = position;
        Transition transition = entry->transition;
        ++position;
        for (;;) {
            if ((transition & kMatch) != 0) {
                writeReplacement(transition);
                break;
            }
            if ((transition & kChain) != 0) {
                const char* record = chains_.data() + (transition & ~kChain);
                std::uint32_t header[3];
                std::memcpy(header, record, sizeof header);
                const char* bytes = record + kChainHeader;
                const std::size_t length = header[0];
                std::size_t matched = 0;
                if constexpr (std::endian::native == std::endian::little) {
                    // Eight bytes at a time while the line has them (the chain's bytes are
                    // followed by at least kSpare readable bytes); the lowest differing
                    // byte of the two blocks is where they part.
                    while (matched < length && size - position >= 8) {
                        std::uint64_t read;
                        std::uint64_t wanted;
                        std::memcpy(&read, text + position, 8);
                        std::memcpy(&wanted, bytes + matched, 8);
                        const std::uint64_t differ = read ^ wanted;
                        const std::size_t same =
                            differ == 0 ? 8
                                        : static_cast<std::size_t>(std::countr_zero(differ)) / 8;
                        const std::size_t taken = std::min(same, length - matched);
                        matched += taken;
                        position += taken;
                        if (taken < 8) {
                            break;
                        }
                    }
                }
                while (matched < length && position < size && text[position] == bytes[matched]) {
                    ++matched;
                    ++position;
                }
                if (matched < header[0]) {
                    // The line ends, or a byte that no key has here is read and written.
                    position += position < size ? 1 : 0;
                    write(text + start, position - start);
                    break;
                }
                transition = header[1];
                if ((transition & kMatch) != 0) {
                    writeShort(bytes + header[0], header[2]);
                    break;
                }
                continue;
            }
            if (position == size) {
                write(text + start, position - start);  // the line ends within a key
                break;
            }
            transition = Next(transition, static_cast<unsigned char>(text[position++]));
            if (transition == kGiveUp) {
                write(text + start, position - start);
                break;
            }
        }
    }
    output.Fill(cursor);
}

}  // namespace wmill
