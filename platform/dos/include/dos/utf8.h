// UTF-8 as the DOS tools read it: the decoding of one character, the judgement whether a text
// is UTF-8 at all, and the characters of a line.
//
// A character is a well-formed UTF-8 sequence (no overlong form, no surrogate, nothing above
// U+10FFFF) of a text character; any other byte from 0x80 up is not UTF-8 and is taken on its
// own, as the code page 866 character it is there. So every byte of a text belongs to exactly
// one character, and nothing is lost whatever the bytes.
//
// Nothing here allocates or throws, so the same code serves a freestanding build.
#pragma once

#include <cstddef>

namespace dos {

// The longest UTF-8 sequence: four bytes, for U+10000..U+10FFFF.
inline constexpr std::size_t kMaxUtf8Length = 4;

// The byte order mark that editors may put at the start of a UTF-8 text.
inline constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
inline constexpr std::size_t kUtf8ByteOrderMarkLength = 3;

// The length of the UTF-8 sequence at [at, end) and its code point in codePoint: 2 to 4. 0
// when the bytes there begin no whole, well-formed sequence of a text character (an ASCII byte
// among them, or a sequence that end cuts short; codePoint is then not set). A C1 control
// (U+0080..U+009F) or a noncharacter (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF) counts as no text
// character: a text never holds one.
std::size_t DecodeUtf8(const unsigned char* at, const unsigned char* end, char32_t& codePoint);

// Whether a text is read as UTF-8, judged from its start.
enum class Utf8Verdict {
    kNotUtf8,        // a byte from 0x80 up that is no part of a UTF-8 character, or none at all
    kUtf8,           // characters from U+0080 up, every such byte a part of one of them
    kByteOrderMark,  // UTF-8 as above or not: the text opens with the byte order mark
};

// Judges the first count bytes of a text. textGoesOn tells whether more of the text follows
// them, so that a sequence cut at their end may still be whole; at the text's end such a cut
// sequence is not UTF-8.
Utf8Verdict JudgeUtf8(const char* bytes, std::size_t count, bool textGoesOn);

// True when the count bytes end in the start of a well-formed UTF-8 sequence that they cut
// short, so that more bytes may complete it.
bool EndsInCutSequence(const char* bytes, std::size_t count);

// The first characters of a line of UTF-8 text, as the DOS tools keep them.
struct Utf8Prefix {
    std::size_t length = 0;      // bytes of the characters kept
    std::size_t characters = 0;  // characters kept, at most the number asked for
    std::size_t notUtf8 = 0;     // of them, bytes that are not UTF-8, each a character
    bool cut = false;            // the line holds more characters than were kept
};

// The first at most maxCharacters characters of line[0, count): how many bytes they take and
// whether more follow. A byte that is not UTF-8 is a character of its own.
Utf8Prefix Utf8PrefixOf(const char* line, std::size_t count, std::size_t maxCharacters);

// The first at most characters.size() characters of line[0, count) as code points, written to
// characters, each byte that is not UTF-8 as the code point code page 866 gives it; what they
// are as for Utf8PrefixOf.
Utf8Prefix DecodeUtf8Line(const char* line, std::size_t count, char32_t* characters,
                          std::size_t maxCharacters);

// The number of bytes of [bytes, bytes + count) that are not UTF-8 (each a character of its
// own); a sequence cut at the end counts as such bytes.
std::size_t CountNotUtf8(const char* bytes, std::size_t count);

}  // namespace dos
