// Finding bytes in text: the first of a few given bytes in a span, and for a fast path the
// positions of such bytes in a block of 64. With SSE2 the bytes are compared 16 at a time;
// without it (or with TEXTIO_NO_SIMD defined) one at a time, with the same results.
// Needs nothing from the C++ library beyond <cstdint>.
#pragma once

#include <cstdint>

#if defined(__SSE2__) && !defined(TEXTIO_NO_SIMD)
#define TEXTIO_SSE2 1
#include <emmintrin.h>
#else
#define TEXTIO_SSE2 0
#endif

namespace textio {

// True when FindFirstOf and MatchMask64 compare many bytes at once, so that a caller's
// block-at-a-time fast path pays for itself.
inline constexpr bool kVectorised = TEXTIO_SSE2 != 0;

#if TEXTIO_SSE2
namespace detail {

// The 16 bytes at `at` compared with each of Wanted: a byte of all ones where one matched.
template <char... Wanted>
inline __m128i Matches16(const char* at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(Wanted)))), ...);
    return hits;
}

}  // namespace detail
#endif

// The first byte in [begin, end) that is one of Wanted; `end` when there is none.
// Inline, without a call's set-up cost, for the short spans of one line.
template <char... Wanted>
inline const char* FindFirstOf(const char* begin, const char* end) {
    static_assert(sizeof...(Wanted) > 0, "at least one byte to find");
#if TEXTIO_SSE2
    while (end - begin >= 16) {
        const int hits = _mm_movemask_epi8(detail::Matches16<Wanted...>(begin));
        if (hits != 0) {
            return begin + __builtin_ctz(static_cast<unsigned>(hits));
        }
        begin += 16;
    }
#endif
    for (; begin != end; ++begin) {
        if (((*begin == Wanted) || ...)) {
            return begin;
        }
    }
    return end;
}

// The 64 bytes from `at` (all of them must be readable) as a mask: bit i is set when at[i] is
// one of Wanted. For fast paths that decide about a whole block at once; worth it only when
// kVectorised is true.
template <char... Wanted>
inline std::uint64_t MatchMask64(const char* at) {
    static_assert(sizeof...(Wanted) > 0, "at least one byte to find");
    std::uint64_t mask = 0;
#if TEXTIO_SSE2
    for (int part = 0; part < 4; ++part) {
        const auto hits =
            static_cast<unsigned>(_mm_movemask_epi8(detail::Matches16<Wanted...>(at + 16 * part)));
        mask |= static_cast<std::uint64_t>(hits) << (16 * part);
    }
#else
    for (int index = 0; index < 64; ++index) {
        if (((at[index] == Wanted) || ...)) {
            mask |= std::uint64_t{1} << index;
        }
    }
#endif
    return mask;
}

}  // namespace textio
