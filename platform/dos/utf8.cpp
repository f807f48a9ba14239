// UTF-8 decoding and the judgement of a text's encoding, for the DOS tools.
#include "dos/utf8.h"

#include <cstdint>
#include <cstring>

#include "dos/cp866.h"

namespace dos {

namespace {

constexpr bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// True for the code points that no text holds although UTF-8 can write them.
constexpr bool IsNoTextCharacter(char32_t codePoint) {
    const bool c1Control = codePoint >= 0x80 && codePoint <= 0x9F;
    const bool noncharacter =
        (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) || (codePoint & 0xFFFE) == 0xFFFE;
    return c1Control || noncharacter;
}

// Bytes that a run of ASCII is passed over at once.
constexpr std::size_t kAsciiRun = 8;

// True when none of the kAsciiRun bytes at bytes has its high bit set.
inline bool IsAsciiRun(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return (word & 0x8080808080808080u) == 0;
}

// The length of the sequence that lead begins: 2 to 4, or 0 for a byte that begins none.
constexpr std::size_t SequenceLength(unsigned char lead) {
    return lead >= 0xC2 && lead <= 0xDF   ? 2
           : lead >= 0xE0 && lead <= 0xEF ? 3
           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                          : 0;
}

// True when [at, end) is shorter than the sequence its lead begins and could be the start of a
// well-formed one: the second byte within the range the lead allows (no overlong form, no
// surrogate, nothing above U+10FFFF), every later one a continuation byte.
bool MayBeCutSequence(const unsigned char* at, const unsigned char* end) {
    const unsigned char lead = *at;
    const std::size_t length = SequenceLength(lead);
    if (length == 0 || end - at >= static_cast<std::ptrdiff_t>(length)) {
        return false;
    }
    for (const unsigned char* next = at + 1; next != end; ++next) {
        unsigned char lowest = 0x80;
        unsigned char highest = 0xBF;
        if (next == at + 1) {
            lowest = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : lowest;
            highest = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : highest;
        }
        if (*next < lowest || *next > highest) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t DecodeUtf8(const unsigned char* at, const unsigned char* end, char32_t& codePoint) {
    const unsigned char lead = *at;
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;  // the least code point of a sequence of this length: no overlongs
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;  // ASCII, a continuation byte, or a lead that only overlongs or too large use
    }
    if (static_cast<std::size_t>(end - at) < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!IsContinuation(at[i])) {
            return 0;
        }
        value = (value << 6) | (at[i] & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (value < smallest || value > 0x10FFFF || surrogate || IsNoTextCharacter(value)) {
        return 0;
    }
    codePoint = value;
    return length;
}

bool EndsInCutSequence(const char* bytes, std::size_t count) {
    const auto* end = reinterpret_cast<const unsigned char*>(bytes) + count;
    // The last byte that is no continuation byte, among the last three: a longer sequence is
    // never cut.
    for (std::size_t back = 1; back <= count && back < kMaxUtf8Length; ++back) {
        if (!IsContinuation(*(end - back))) {
            return MayBeCutSequence(end - back, end);
        }
    }
    return false;
}

namespace {

// The first byte of [at, end) that is no part of a UTF-8 character, or end; sets anyCharacter
// when a character from U+0080 up comes before it. Runs of ASCII are passed over a word at a
// time: most texts are mostly ASCII.
const unsigned char* SkipUtf8(const unsigned char* at, const unsigned char* end,
                              bool& anyCharacter) {
    while (at != end) {
        if (end - at >= static_cast<std::ptrdiff_t>(kAsciiRun) &&
            IsAsciiRun(reinterpret_cast<const char*>(at))) {
            at += kAsciiRun;
            continue;
        }
        if (*at < 0x80) {
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = DecodeUtf8(at, end, codePoint);
        if (length == 0) {
            return at;
        }
        anyCharacter = true;
        at += length;
    }
    return end;
}

}  // namespace

Utf8Verdict JudgeUtf8(const char* bytes, std::size_t count, bool textGoesOn) {
    if (count >= kUtf8ByteOrderMarkLength &&
        std::memcmp(bytes, kUtf8ByteOrderMark, kUtf8ByteOrderMarkLength) == 0) {
        return Utf8Verdict::kByteOrderMark;
    }
    const auto* end = reinterpret_cast<const unsigned char*>(bytes) + count;
    bool anyCharacter = false;  // A character from U+0080 up has been met.
    const unsigned char* notUtf8 =
        SkipUtf8(reinterpret_cast<const unsigned char*>(bytes), end, anyCharacter);
    // A sequence that the end of the sample cuts may be whole in the text.
    const bool cutAtEnd = textGoesOn && notUtf8 != end && MayBeCutSequence(notUtf8, end);
    if (notUtf8 != end && !cutAtEnd) {
        return Utf8Verdict::kNotUtf8;
    }
    return anyCharacter ? Utf8Verdict::kUtf8 : Utf8Verdict::kNotUtf8;
}

namespace {

// The characters of a line, each handed to keep with its code point: the work of
// Utf8PrefixOf and DecodeUtf8Line.
template <typename Keep>
Utf8Prefix TakeCharacters(const char* line, std::size_t count, std::size_t maxCharacters,
                          Keep keep) {
    Utf8Prefix prefix;
    const auto* start = reinterpret_cast<const unsigned char*>(line);
    const auto* at = start;
    const auto* end = start + count;
    while (at != end && prefix.characters < maxCharacters) {
        char32_t codePoint = *at;
        std::size_t length = 1;
        if (*at >= 0x80) {
            length = DecodeUtf8(at, end, codePoint);
            if (length == 0) {
                length = 1;
                codePoint = Cp866CodePoint(*at);
                ++prefix.notUtf8;
            }
        }
        keep(prefix.characters, codePoint);
        at += length;
        ++prefix.characters;
    }
    prefix.length = static_cast<std::size_t>(at - start);
    prefix.cut = at != end;
    return prefix;
}

}  // namespace

Utf8Prefix Utf8PrefixOf(const char* line, std::size_t count, std::size_t maxCharacters) {
    return TakeCharacters(line, count, maxCharacters, [](std::size_t, char32_t) {});
}

Utf8Prefix DecodeUtf8Line(const char* line, std::size_t count, char32_t* characters,
                          std::size_t maxCharacters) {
    return TakeCharacters(
        line, count, maxCharacters,
        [characters](std::size_t index, char32_t codePoint) { characters[index] = codePoint; });
}

std::size_t CountNotUtf8(const char* bytes, std::size_t count) {
    const auto* at = reinterpret_cast<const unsigned char*>(bytes);
    const auto* end = at + count;
    std::size_t notUtf8 = 0;
    bool anyCharacter = false;  // Not asked for here.
    for (at = SkipUtf8(at, end, anyCharacter); at != end;
         at = SkipUtf8(at + 1, end, anyCharacter)) {
        ++notUtf8;
    }
    return notUtf8;
}

}  // namespace dos
