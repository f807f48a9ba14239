// The input survey of the DOS tools and the warnings drawn from it.
#include "dos/survey.h"

#include <cstring>

#include "textio/find.h"  // TEXTIO_SSE2 and its intrinsics

namespace dos {

namespace {

constexpr unsigned char kFirstCyrillicLead = 0xD0;  // U+0400..U+043F begin with 0xD0
constexpr unsigned char kLastCyrillicLead = 0xD3;   // U+04C0..U+04FF begin with 0xD3
constexpr unsigned char kFirstContinuation = 0x80;
constexpr unsigned char kLastContinuation = 0xBF;

// Bytes that IsAscii tests at once.
constexpr std::size_t kAsciiRun = 64;

// True when none of the kAsciiRun bytes at bytes has its high bit set.
inline bool IsAscii(const unsigned char* bytes) {
#if TEXTIO_SSE2
    const auto* at = reinterpret_cast<const __m128i*>(bytes);
    const __m128i any =
        _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                     _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
    return _mm_movemask_epi8(any) == 0;
#else
    std::uint64_t words[kAsciiRun / 8];
    std::memcpy(words, bytes, kAsciiRun);
    std::uint64_t any = 0;
    for (std::uint64_t word : words) {
        any |= word;
    }
    return (any & 0x8080808080808080u) == 0;
#endif
}

}  // namespace

void TextSurvey::Add(const char* bytes, std::size_t count) {
    if (ended_ || count == 0) {
        return;
    }
    if (const void* endOfText = std::memchr(bytes, 0x1A, count); endOfText != nullptr) {
        count = static_cast<std::size_t>(static_cast<const char*>(endOfText) - bytes);
        ended_ = true;
    }
    // Once found, a CR or an LF is not looked for again: a DOS text costs one short search.
    carriageReturn_ = carriageReturn_ || std::memchr(bytes, '\r', count) != nullptr;
    lineFeed_ = lineFeed_ || std::memchr(bytes, '\n', count) != nullptr;
    if (highBytes_ < kUtf8Sample) {
        CountUtf8(reinterpret_cast<const unsigned char*>(bytes), count);
    }
}

void TextSurvey::CountUtf8(const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count && highBytes_ < kUtf8Sample) {
        // Runs of ASCII are passed over 64 bytes at a time: most texts are mostly ASCII.
        if (!leadPending_ && count - i >= kAsciiRun && IsAscii(bytes + i)) {
            i += kAsciiRun;
            continue;
        }
        const unsigned char byte = bytes[i++];
        if (byte < 0x80) {
            leadPending_ = false;
            continue;
        }
        ++highBytes_;
        if (leadPending_ && byte >= kFirstContinuation && byte <= kLastContinuation) {
            cyrillicPairBytes_ += 2;  // the lead before and this continuation
            leadPending_ = false;
        } else {
            leadPending_ = byte >= kFirstCyrillicLead && byte <= kLastCyrillicLead;
        }
    }
}

namespace {

// Writes value in decimal, without leading zeros.
void WriteNumber(StandardOutput& errors, std::uint64_t value) {
    char digits[20];  // 2^64 - 1 has 20 decimal digits
    std::size_t start = sizeof digits;
    do {
        digits[--start] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    (void)errors.Write(std::string_view(digits + start, sizeof digits - start));
}

}  // namespace

void WriteInputWarnings(const Dos& dos, const InputWarnings& warnings) {
    StandardOutput& errors = dos.errors;
    auto number = [&errors](std::uint64_t value) { WriteNumber(errors, value); };
    if (warnings.cutLines > 0) {
        const bool one = warnings.cutLines == 1;
        (void)errors.Write(warnings.program);
        (void)errors.Write(": warning: ");
        number(warnings.cutLines);
        (void)errors.Write(one ? " line was longer than " : " lines were longer than ");
        number(warnings.lineCapacity);
        (void)errors.Write(one ? " characters and was cut to " : " characters and were cut to ");
        number(warnings.lineCapacity);
        (void)errors.Write(".");
        if (warnings.unixLineEnds) {
            (void)errors.Write(
                " The input seems to have Unix line ends (LF without CR), which make it one long"
                " line; convert it to DOS line ends first, for instance with unix2dos or with"
                " sed 's/$/\\r/'.");
        }
        (void)errors.Write("\r\n");
    }
    if (warnings.utf8) {
        (void)errors.Write(warnings.program);
        (void)errors.Write(
            ": warning: the input looks like UTF-8 text, not code page 866; convert it first,"
            " for instance with iconv -f UTF-8 -t CP866.\r\n");
    }
}

}  // namespace dos
