// The vector kernel of Scanner::MarkBlock, written once over a vector width and compiled once
// per width: this file is built twice, with SSSE3 (16-byte shuffles) and with AVX2 (32-byte
// shuffles) allowed, and the scanner calls the build that the processor and the level set by
// SetVectorLevel allow. Everything here is inline intrinsics or has internal linkage but the
// one entry point, so that no instruction of the wider build reaches the rest of the program.
// Needs nothing from the C++ library beyond <cstddef> and <cstdint>.
#include "scanner_marks.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace wmill::marks {
namespace {

#if defined(__AVX2__)
// 32 bytes a vector. The 16-byte tables are repeated in both halves, since a shuffle picks
// within each half.
struct Width {
    using Vector = __m256i;
    static constexpr std::size_t kBytes = 32;
    static Vector Load(const char* at) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }
    static Vector Table(const std::uint8_t* bytes16) {
        return _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes16)));
    }
    static Vector Splat(char byte) { return _mm256_set1_epi8(byte); }
    static Vector And(Vector a, Vector b) { return _mm256_and_si256(a, b); }
    static Vector Or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector Equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
    static Vector Greater(Vector a, Vector b) { return _mm256_cmpgt_epi8(a, b); }
    static Vector HighNibbles(Vector bytes) { return _mm256_srli_epi16(bytes, 4); }
    static Vector Shuffle(Vector table, Vector indexes) {
        return _mm256_shuffle_epi8(table, indexes);
    }
    // `whenSet` where the bytes of `choice` are all ones, `otherwise` where they are 0.
    static Vector Select(Vector choice, Vector whenSet, Vector otherwise) {
        return _mm256_blendv_epi8(otherwise, whenSet, choice);
    }
    static std::uint64_t Bits(Vector vector) {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(vector));
    }
};
#define WMILL_MARKS_ENTRY MarkBy32
#elif defined(__SSSE3__)
// 16 bytes a vector.
struct Width {
    using Vector = __m128i;
    static constexpr std::size_t kBytes = 16;
    static Vector Load(const char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static Vector Table(const std::uint8_t* bytes16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes16));
    }
    static Vector Splat(char byte) { return _mm_set1_epi8(byte); }
    static Vector And(Vector a, Vector b) { return _mm_and_si128(a, b); }
    static Vector Or(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector Equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
    static Vector Greater(Vector a, Vector b) { return _mm_cmpgt_epi8(a, b); }
    static Vector HighNibbles(Vector bytes) { return _mm_srli_epi16(bytes, 4); }
    static Vector Shuffle(Vector table, Vector indexes) { return _mm_shuffle_epi8(table, indexes); }
    // `whenSet` where the bytes of `choice` are all ones, `otherwise` where they are 0 (a
    // blend of its own: SSSE3 has no byte blend).
    static Vector Select(Vector choice, Vector whenSet, Vector otherwise) {
        return _mm_or_si128(_mm_and_si128(choice, whenSet), _mm_andnot_si128(choice, otherwise));
    }
    static std::uint64_t Bits(Vector vector) {
        return static_cast<unsigned>(_mm_movemask_epi8(vector));
    }
};
#define WMILL_MARKS_ENTRY MarkBy16
#else
#error "scanner_marks.cpp is built with SSSE3 or AVX2 allowed"
#endif

// The bytes that keys have and the CRs and LFs among the 64 bytes at `at`, as in MarkBlock.
// The low nibble of each byte picks its row of the key nibbles (of the half that its top bit
// names), the rest of its high nibble the bit in that row.
struct Marker {
    Width::Vector lowRows;
    Width::Vector highRows;
    Width::Vector bitOf;
    Width::Vector lowNibble = Width::Splat(0x0F);
    Width::Vector seven = Width::Splat(7);
    Width::Vector lineFeeds = Width::Splat('\n');
    Width::Vector carriageReturns = Width::Splat('\r');

    explicit Marker(const std::uint8_t* nibbles)
        : lowRows(Width::Table(nibbles)),
          highRows(Width::Table(nibbles + 16)),
          bitOf(Width::Table(kBitOf)) {}

    // Into locals, stored once: the loads, which may alias anything, then cannot be taken
    // to change them.
    void Mark(const char* at, std::uint64_t& keyBits, std::uint64_t& stopBits) const {
        std::uint64_t keys = 0;
        std::uint64_t stops = 0;
        for (std::size_t part = 0; part < 64 / Width::kBytes; ++part) {
            const Width::Vector bytes = Width::Load(at + Width::kBytes * part);
            const Width::Vector low = Width::And(bytes, lowNibble);
            const Width::Vector high = Width::And(Width::HighNibbles(bytes), lowNibble);
            const Width::Vector row =
                Width::Select(Width::Greater(high, seven), Width::Shuffle(highRows, low),
                              Width::Shuffle(lowRows, low));
            const Width::Vector bit = Width::Shuffle(bitOf, high);
            const unsigned shift = static_cast<unsigned>(Width::kBytes * part);
            keys |= Width::Bits(Width::Equal(Width::And(row, bit), bit)) << shift;
            stops |= Width::Bits(Width::Or(Width::Equal(bytes, lineFeeds),
                                           Width::Equal(bytes, carriageReturns)))
                     << shift;
        }
        keyBits = keys;
        stopBits = stops;
    }

    static constexpr std::uint8_t kBitOf[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                1, 2, 4, 8, 16, 32, 64, 128};
};

}  // namespace

void WMILL_MARKS_ENTRY(const std::uint8_t* nibbles, const char* text, std::size_t groups,
                       std::uint64_t* keyBits, std::uint64_t* stopBits) {
    const Marker marker(nibbles);
    for (std::size_t group = 0; group < groups; ++group) {
        marker.Mark(text + 64 * group, keyBits[group], stopBits[group]);
    }
}

}  // namespace wmill::marks
