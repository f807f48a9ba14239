// The scanner's transition step, written once for every scan and for the builder: the look-up
// of a prefix state's record (Scanner::Next) and one transition of an attempt taken over the
// text (Scanner::TakeStep). Included by the scanner's sources only; everything here is inline,
// so that each scan's loop is compiled with the step in it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wmill/scanner.h"

// SSE2 for the look-ups of a record's bytes and of a word's slot, as the build allows; without
// it (or with WMILL_NO_SIMD defined, as a test builds it once more) the plain loops, with the
// same results.
#if defined(__SSE2__) && !defined(WMILL_NO_SIMD)
#define WMILL_SSE2 1
#include <emmintrin.h>
#else
#define WMILL_SSE2 0
#endif

namespace wmill::scanner_core {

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

inline Scanner::Transition Scanner::Next(Transition state, unsigned char byte) const {
    const std::uint32_t* record = table_.data() + state;
    const std::uint32_t count = record[0];
    if (count == kDense) {
        return record[1 + byteClass_[byte]];
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(record + 1);
    const std::uint32_t* targets = record + 1 + (count + 3) / 4;
#if WMILL_SSE2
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
