// The DOS tools' character sets: code page 866, UTF-8 and the judgement between them, and the
// closing lines about the input.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "dos/cp866.h"
#include "dos/memory.h"
#include "dos/textfile.h"
#include "dos/utf8.h"
#include "dos/warnings.h"

namespace dos {
namespace {

// The code point of the whole UTF-8 text, which must be one character.
char32_t OneCharacter(std::string_view text) {
    char32_t codePoint = 0;
    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    // The decoded length must cover the whole text, so a second character or a stray byte behind
    // the first one fails here. ASCII cannot be checked this way, since DecodeUtf8 gives 0 for it.
    EXPECT_EQ(DecodeUtf8(at, at + text.size(), codePoint), text.size()) << text;
    return codePoint;
}

// Each upper byte goes two ways, straight to a code point and through its UTF-8 form back to one,
// and both must agree. An error in either conversion shows up as a mismatch at that byte.
TEST(Cp866, EveryUpperByteHasItsOwnCodePointAndScreenLetter) {
    std::set<char32_t> seen;
    for (unsigned byte = 0x80; byte < 0x100; ++byte) {
        const char32_t codePoint = Cp866CodePoint(static_cast<unsigned char>(byte));
        // DecodeUtf8 refuses the C1 controls U+0080 to U+009F, so a code point below U+00A0 could
        // not come back through the UTF-8 check below.
        EXPECT_GE(codePoint, 0xA0u) << byte;
        // The second member is false when the set already holds the value, so a code point shared
        // by two bytes is reported at the later byte.
        EXPECT_TRUE(seen.insert(codePoint).second) << byte;
        EXPECT_EQ(OneCharacter(Cp866ToUtf8(static_cast<unsigned char>(byte))), codePoint) << byte;
    }
    for (unsigned byte = 0; byte < 0x80; ++byte) {
        EXPECT_EQ(Cp866CodePoint(static_cast<unsigned char>(byte)), byte);
    }
}

TEST(Cp866, NamedSigns) {
    // The letters lie in two runs with different offsets, and the table pins both ends of each:
    // 0x80 to 0xAF are the code point less 0x390 (0x80 gives 0x410, 0xAF gives 0x43F), while 0xE0
    // to 0xEF are the code point less 0x360 (0xE0 gives 0x440). The signs between and after them
    // follow no such sum.
    const std::pair<unsigned char, char32_t> cases[] = {
        {0x80, 0x410}, {0xAF, 0x43F}, {0xB0, 0x2591}, {0xC4, 0x2500}, {0xDF, 0x2580},
        {0xE0, 0x440}, {0xEF, 0x44F}, {0xF0, 0x401},  {0xF1, 0x451},  {0xF2, 0x404},
        {0xF7, 0x45E}, {0xF8, 0xB0},  {0xFC, 0x2116}, {0xFD, 0xA4},   {0xFF, 0xA0},
    };
    for (const auto& [byte, codePoint] : cases) {
        // The conversion to int makes a failure print the byte as a hex number; an unsigned char
        // would be printed as a raw character.
        EXPECT_EQ(Cp866CodePoint(byte), codePoint) << std::hex << int{byte};
    }
}

TEST(DecodeUtf8, Table) {
    struct Case {
        std::string bytes;
        std::size_t length;  // 0: no character
        char32_t codePoint;
    };
    // A two-byte form carries five bits and then six: D0 90 gives (0x10 << 6) | 0x10 = 0x410.
    // Bytes behind a whole character do not count, so "rest" leaves the length at 2. The row with
    // D0 and A is written as two literals because A is a hex digit and would otherwise be taken
    // into the escape.
    const Case cases[] = {
        {"\xD0\x90", 2, 0x410},
        {"\xC2\xA0", 2, 0xA0},
        {"\xE2\x84\x96", 3, 0x2116},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBD", 4, 0x10FFFD},
        {"\xD0\x90rest", 2, 0x410},
        {"A", 0, 0},
        {"\x80", 0, 0},  // a continuation byte alone
        {"\xC0\x80", 0, 0},
        {"\xC1\xBF", 0, 0},  // overlong leads
        {"\xE0\x80\x80", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong forms
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},
        {"\xF5\x80\x80\x80", 0, 0},  // above U+10FFFF
        {"\xC2\x80", 0, 0},
        {"\xC2\x9F", 0, 0},  // C1 controls
        {"\xEF\xBF\xBE", 0, 0},
        {"\xEF\xB7\x90", 0, 0},  // noncharacters
        {"\xD0", 0, 0},
        {"\xE2\x84", 0, 0},  // cut short
        {"\xD0"
         "A",
         0, 0},
        {"\xE2\x84\xD0", 0, 0},
    };
    for (const Case& c : cases) {
        const auto* at = reinterpret_cast<const unsigned char*>(c.bytes.data());
        char32_t codePoint = 0;
        EXPECT_EQ(DecodeUtf8(at, at + c.bytes.size(), codePoint), c.length) << c.bytes;
        // Where no character is expected only the length is checked, so the tests promise nothing
        // about codePoint after a result of 0.
        if (c.length != 0) {
            EXPECT_EQ(codePoint, c.codePoint) << c.bytes;
        }
    }
}

// "Привет, мир" in code page 866 and in UTF-8.
const std::string kCp866Text = "\x8F\xE0\xA8\xA2\xA5\xE2, \xAC\xA8\xE0";
// Nine letters of two bytes each and two ASCII bytes make 20 bytes. The text ends on a whole
// character, so bytes that a test appends are judged by themselves.
const std::string kUtf8Text =
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
    "\xD0\xBC\xD0\xB8\xD1\x80";

TEST(JudgeUtf8, Table) {
    struct Case {
        const char* what;
        std::string bytes;
        // True when the sample is only the start of a longer text. A sequence cut at the sample's
        // end is then forgiven, provided some byte could still complete it.
        bool textGoesOn;
        Utf8Verdict verdict;
    };
    // A verdict of kUtf8 needs at least one whole character beyond ASCII, so plain ASCII and "abc"
    // with a lone lead both give kNotUtf8. A byte order mark decides before anything behind it is
    // weighed. After E0 the next byte must be A0 to BF, after ED 80 to 9F and after F4 80 to 8F,
    // so E0 80, ED A0 and F4 90 are wrong already and not merely cut. The last row's bytes EE AB
    // A0 decode to U+EAE0, and their form alone does not show that they are a code page 866 word.
    const Case cases[] = {
        {"empty", "", false, Utf8Verdict::kNotUtf8},
        {"ASCII only", std::string(300, 'a'), false, Utf8Verdict::kNotUtf8},
        {"Russian UTF-8", kUtf8Text, false, Utf8Verdict::kUtf8},
        {"UTF-8 after a long ASCII run", std::string(1000, 'x') + kUtf8Text, false,
         Utf8Verdict::kUtf8},
        {"signs only",
         "20\xC2\xB0 \xE2\x84\x96"
         "5 \xE2\x80\x94 \xC2\xAB\xC2\xBB",
         false, Utf8Verdict::kUtf8},
        {"Russian code page 866", kCp866Text, false, Utf8Verdict::kNotUtf8},
        {"code page 866 box drawing", "\xC9\xCD\xCD\xBB\r\n\xBA\x80\xBA", false,
         Utf8Verdict::kNotUtf8},
        {"byte order mark", "\xEF\xBB\xBF" + kUtf8Text, false, Utf8Verdict::kByteOrderMark},
        {"byte order mark alone", "\xEF\xBB\xBF", false, Utf8Verdict::kByteOrderMark},
        {"byte order mark before code page 866", "\xEF\xBB\xBF" + kCp866Text, false,
         Utf8Verdict::kByteOrderMark},
        {"UTF-8 then one byte that is not", kUtf8Text + "\xFF", true, Utf8Verdict::kNotUtf8},
        {"cut at the sample's end, text goes on", kUtf8Text + "\xE2\x84", true, Utf8Verdict::kUtf8},
        {"cut at the text's end", kUtf8Text + "\xE2\x84", false, Utf8Verdict::kNotUtf8},
        {"a lone lead at the sample's end", "abc\xD0", true, Utf8Verdict::kNotUtf8},
        {"a cut that no byte can complete: overlong", kUtf8Text + "\xE0\x80", true,
         Utf8Verdict::kNotUtf8},
        {"a cut that no byte can complete: surrogate", kUtf8Text + "\xED\xA0", true,
         Utf8Verdict::kNotUtf8},
        {"a cut that no byte can complete: beyond U+10FFFF", kUtf8Text + "\xF4\x90", true,
         Utf8Verdict::kNotUtf8},
        {"a whole C1 control at the sample's end is no cut", kUtf8Text + "\xC2\x85", true,
         Utf8Verdict::kNotUtf8},
        {"a C1 control pair", "\xC2\x80\xC2\x81", false, Utf8Verdict::kNotUtf8},
        {"code page 866 word that is UTF-8 of a private-use sign", "\xEE\xAB\xA0", false,
         Utf8Verdict::kUtf8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeUtf8(c.bytes.data(), c.bytes.size(), c.textGoesOn), c.verdict) << c.what;
    }
}

// Russian words written as code page 866 or UTF-8 text, a few to a line, with punctuation,
// signs and line ends: the texts the judgement must tell apart.
const char* const kWords[] = {
    "\x8F\xE0\xA8\xA2\xA5\xE2",  // Привет
    "\xAC\xA8\xE0",              // мир
    "\xE1\xA0\xA4",              // сад
    "\xE2\xAE\xAD",              // тон
    "\x91\xE2\xE0\xAE\xAA\xA0",  // Строка
    "\xE0\xA0\xA1",              // раб
    "\xF1\xAB\xAA\xA0",          // ёлка
    "\xAF\xF1\xE1",              // пёс
    "\xA4\xAE\xAC",              // дом
    "\xED\xE2\xAE",              // это
    "\xEF",                      // я
    "\xFC"
    "5",  // №5
    "20\xF8"
    "C",         // 20°C
    "\xC4\xC4",  // ──
};

// A separator follows every word, the last one too, so no sequence can run from one word into the
// next. A line end comes one time in six; otherwise a comma comes one time in five.
std::string RandomCp866Text(std::mt19937& random, std::size_t words) {
    std::string text;
    for (std::size_t i = 0; i < words; ++i) {
        // Four of these words are well-formed UTF-8 when taken alone, such as E1 A0 A4, which
        // reads as U+1824. A text is told apart by its other words, so it must not be so short
        // that only these four are likely to turn up.
        text += kWords[random() % std::size(kWords)];
        text += random() % 6 == 0 ? "\r\n" : (random() % 5 == 0 ? ", " : " ");
    }
    return text;
}

// In code page 866 a byte's meaning does not depend on its neighbours, so converting byte by byte
// gives the whole text, with line ends and commas unchanged.
std::string ToUtf8(const std::string& cp866) {
    std::string utf8;
    for (char c : cp866) {
        utf8 += Cp866ToUtf8(static_cast<unsigned char>(c));
    }
    return utf8;
}

TEST(JudgeUtf8, RandomTextsInBothEncodingsAreToldApart) {
    // The standard fixes the numbers this generator gives for a seed, and the remainders are taken
    // directly instead of through a library distribution, so a failing round comes back on every
    // run.
    std::mt19937 random(866);
    for (int round = 0; round < 2000; ++round) {
        // Gives 8 to 207 words.
        const std::string cp866 = RandomCp866Text(random, 8 + random() % 200);
        // With textGoesOn false, a sequence left incomplete at the end also counts against UTF-8.
        // The message shows the text converted, so that a failure can be read on a UTF-8 terminal.
        EXPECT_EQ(JudgeUtf8(cp866.data(), cp866.size(), false), Utf8Verdict::kNotUtf8)
            << ToUtf8(cp866);
        const std::string utf8 = ToUtf8(cp866);
        EXPECT_EQ(JudgeUtf8(utf8.data(), utf8.size(), false), Utf8Verdict::kUtf8) << utf8;
    }
}

TEST(JudgeUtf8, RandomUpperBytesAreNeverUtf8) {
    std::mt19937 random(1251);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        // Gives 40 to 439 bytes. A very short string could be well-formed by chance, as the two
        // bytes C4 90 are, and the expectation would then fail.
        const std::size_t length = 40 + random() % 400;
        for (std::size_t i = 0; i < length; ++i) {
            // One byte in three is printable ASCII, 0x20 to 0x7E, and the others are spread evenly
            // over 0x80 to 0xFF. Control bytes such as Ctrl-Z do not occur.
            const unsigned byte =
                random() % 3 == 0 ? 0x20 + random() % 0x5F : 0x80 + random() % 0x80;
            bytes += static_cast<char>(byte);
        }
        EXPECT_EQ(JudgeUtf8(bytes.data(), bytes.size(), false), Utf8Verdict::kNotUtf8);
    }
}

TEST(Utf8PrefixOf, CountsCharactersNeverSplittingOne) {
    struct Case {
        std::string line;
        std::size_t maxCharacters;
        // The length is in bytes, while the limit is in characters: "a", a dash and one letter
        // take 1 + 3 + 2 = 6 bytes for 3 characters. The cut flag is set only when something is
        // left behind them, here the "b". In a broken sequence each byte counts as a character of
        // its own, so E2 80 at the end adds 2 to both characters and notUtf8.
        Utf8Prefix expected;
    };
    const std::string ya = "\xD1\x8F";        // я
    const std::string dash = "\xE2\x80\x94";  // —
    const Case cases[] = {
        {"", 3, {0, 0, 0, false}},
        {"abc", 3, {3, 3, 0, false}},
        {"abcd", 3, {3, 3, 0, true}},
        {ya + ya + ya, 3, {6, 3, 0, false}},
        {ya + ya + ya + "x", 3, {6, 3, 0, true}},
        {"a" + dash + ya + "b", 3, {6, 3, 0, true}},
        {"a\xFF" + ya, 3, {4, 3, 1, false}},  // a byte that is not UTF-8 is one character
        {"a\xD1"
         "b",
         3,
         {3, 3, 1, false}},                      // a lead without its continuation too
        {ya + "\xE2\x80", 3, {4, 3, 2, false}},  // a sequence cut at the line's end
    };
    for (const Case& c : cases) {
        const Utf8Prefix prefix = Utf8PrefixOf(c.line.data(), c.line.size(), c.maxCharacters);
        EXPECT_EQ(prefix.length, c.expected.length) << c.line;
        EXPECT_EQ(prefix.characters, c.expected.characters) << c.line;
        EXPECT_EQ(prefix.notUtf8, c.expected.notUtf8) << c.line;
        EXPECT_EQ(prefix.cut, c.expected.cut) << c.line;
    }
}

TEST(DecodeUtf8Line, GivesCodePointsAndCodePage866ForTheRest) {
    // Six characters against a limit of 5, so the final "z" is left over and sets the cut flag.
    const std::string line = "A\xD0\x90\xE2\x84\x96\x80\xF0\x9F\x98\x80z";
    char32_t characters[8] = {};
    const Utf8Prefix prefix = DecodeUtf8Line(line.data(), line.size(), characters, 5);
    EXPECT_EQ(prefix.characters, 5u);
    EXPECT_EQ(prefix.notUtf8, 1u);
    EXPECT_TRUE(prefix.cut);
    // 0x410 stands here twice for different reasons: first decoded from D0 90, then from the stray
    // byte 0x80, which is the same letter in code page 866.
    const std::vector<char32_t> expected = {U'A', 0x410, 0x2116, 0x410, 0x1F600};
    EXPECT_EQ(std::vector<char32_t>(characters, characters + 5), expected);
}

TEST(CountNotUtf8, CountsEveryByteOutsideACharacter) {
    EXPECT_EQ(CountNotUtf8(kUtf8Text.data(), kUtf8Text.size()), 0u);
    // Of "Привет, мир" in code page 866 only "рив" happens to be a UTF-8 character (U+0A22).
    EXPECT_EQ(CountNotUtf8(kCp866Text.data(), kCp866Text.size()), 6u);
    const std::string mixed =
        std::string(100, 'a') + "\xD0\x90\xFF" + std::string(30, 'b') + "\xD0";
    // Counted are the FF and the final D0. There is no way to say that the text goes on, so a lead
    // at the very end counts as a byte that is not UTF-8.
    EXPECT_EQ(CountNotUtf8(mixed.data(), mixed.size()), 2u);
}

// The encoding a reader tells for a file, and the first line it then reads.
struct Reading {
    TextEncoding encoding;
    std::string firstLine;
};

Reading ReadStart(const std::string& content, std::size_t bufferSize, std::size_t readChunk) {
    MemoryFileSystem files;
    files.File("IN.TXT") = content;
    files.readChunk = readChunk;
    Handle handle = -1;
    // These checks are EXPECT and not ASSERT because ASSERT returns without a value, which a
    // function returning a Reading does not allow.
    EXPECT_TRUE(files.OpenRead("IN.TXT", handle).ok());
    TextReader reader(files, handle, bufferSize);
    // The encoding must be asked for before the first line is read, since this is the step that
    // takes a byte order mark off the text.
    Reading reading{reader.ReadEncoding(), {}};
    // Longer lines would be cut to 64 bytes; the longest first line in the table is kUtf8Text with
    // 20.
    char line[64];
    std::size_t length = 0;
    EXPECT_TRUE(reader.ReadLine(line, sizeof line, length).ok());
    reading.firstLine.assign(line, length);
    EXPECT_TRUE(reader.Close().ok());
    return reading;
}

TEST(TextReader, ReadEncodingJudgesTheStartAndTakesTheByteOrderMark) {
    struct Case {
        const char* what;
        std::string content;
        // The block size also bounds the sample that is judged. With 4, the text D0 90 61 D0 90 is
        // judged on D0 90 61 D0: one whole character and a forgiven cut.
        std::size_t bufferSize;
        // The most bytes one read gives, so that a mark or a character can arrive in pieces.
        std::size_t readChunk;
        TextEncoding encoding;
        std::string firstLine;
    };
    const std::size_t whole = kTextBufferSize;
    // The largest size there is, so reads are not cut short.
    const std::size_t all = static_cast<std::size_t>(-1);
    // Looking must not use up text: apart from a byte order mark at the start, the first line has
    // to come back whole, even where the sample ended inside a character. When the whole file fits
    // the block, its end is known and a cut character is no longer forgiven. A read that stops
    // early is no such end: with reads of 5 bytes the E2 comes first and its 84 96 with the next
    // read.
    const Case cases[] = {
        {"empty", "", whole, all, TextEncoding::kCp866, ""},
        {"code page 866", kCp866Text + "\r\nx", whole, all, TextEncoding::kCp866, kCp866Text},
        {"UTF-8", kUtf8Text + "\nx", whole, all, TextEncoding::kUtf8, kUtf8Text},
        {"UTF-8 read a byte at a time", kUtf8Text + "\nx", whole, 1, TextEncoding::kUtf8,
         kUtf8Text},
        {"byte order mark dropped", "\xEF\xBB\xBFhi\r\n", whole, all, TextEncoding::kUtf8, "hi"},
        {"byte order mark, small block", "\xEF\xBB\xBFhi\r\n", 4, 1, TextEncoding::kUtf8, "hi"},
        {"byte order mark not at the start", "a\xEF\xBB\xBF", whole, all, TextEncoding::kUtf8,
         "a\xEF\xBB\xBF"},
        {"UTF-8 past the first block is not looked at", std::string(8, 'a') + kCp866Text, 8, all,
         TextEncoding::kCp866, std::string(8, 'a') + kCp866Text},
        {"the sample ends inside a character",
         "\xD0\x90"
         "a\xD0\x90",
         4, all, TextEncoding::kUtf8,
         "\xD0\x90"
         "a\xD0\x90"},
        {"nothing but a cut character is no sign of UTF-8", "abc\xD0\x90", 4, all,
         TextEncoding::kCp866, "abc\xD0\x90"},
        {"a Ctrl-Z ends the sample", kUtf8Text + "\x1A\xFF", whole, all, TextEncoding::kUtf8,
         kUtf8Text},
        {"a small file ending in a C1 control", "ab\xD0\x9F\xC2\x85", whole, all,
         TextEncoding::kCp866, "ab\xD0\x9F\xC2\x85"},
        {"a small file ending in a character cut short", "ab\xD0\x9F\xE2\x84", whole, all,
         TextEncoding::kCp866, "ab\xD0\x9F\xE2\x84"},
        {"a character cut between two reads", "ab\xD0\x9F\xE2\x84\x96\n", whole, 5,
         TextEncoding::kUtf8, "ab\xD0\x9F\xE2\x84\x96"},
    };
    for (const Case& c : cases) {
        const Reading reading = ReadStart(c.content, c.bufferSize, c.readChunk);
        EXPECT_EQ(reading.encoding, c.encoding) << c.what;
        EXPECT_EQ(reading.firstLine, c.firstLine) << c.what;
    }
}

// From a pipe or a keyboard the look ends once the text has shown a character from U+0080 up,
// so that lines that have come are not held back until the block is full.
TEST(TextReader, ReadEncodingWaitsForNoMoreThanTheFirstCharacter) {
    MemoryFileSystem files;
    files.standardInput = "abc\r\n\xD0\x90\r\n" + std::string(1000, 'x');
    // The first read ends exactly behind the letter, 5 + 2 bytes. Reading all 1009 bytes this way
    // would take 145 requests, so a look that waited for the end would be plain from the count
    // below.
    files.readChunk = 7;
    Handle handle = -1;
    ASSERT_TRUE(files.StandardInput(handle).ok());
    TextReader reader(files, handle);
    EXPECT_EQ(reader.ReadEncoding(), TextEncoding::kUtf8);
    EXPECT_EQ(files.readRequests.size(), 2u);  // "abc\r\n" and the letter, then its line end
}

// A read that fails during the look is made again by the line read, which gives its failure;
// the bytes read before it are judged and kept.
TEST(TextReader, ReadEncodingLeavesAFailedReadToTheNextRead) {
    MemoryFileSystem files;
    files.File("IN.TXT") = kUtf8Text + "\r\n" + std::string(100, 'x');
    files.FaultsOf("IN.TXT").readError = kGeneralFailure;
    // Reads succeed for the first 22 bytes, the text and its CR LF, and fail after that. The chunk
    // of the same size puts the whole line into the first read and the failure into the next.
    files.FaultsOf("IN.TXT").readLimit = kUtf8Text.size() + 2;
    files.readChunk = kUtf8Text.size() + 2;
    Handle handle = -1;
    ASSERT_TRUE(files.OpenRead("IN.TXT", handle).ok());
    TextReader reader(files, handle);
    EXPECT_EQ(reader.ReadEncoding(), TextEncoding::kUtf8);
    char line[64];
    std::size_t length = 0;
    // The line is served from the bytes that the look kept, so the failure must not show yet.
    ASSERT_TRUE(reader.ReadLine(line, sizeof line, length).ok());
    EXPECT_EQ(std::string(line, length), kUtf8Text);
    bool atEnd = true;
    // Nothing is held any more, so the end test has to read again, and this read reports the
    // error.
    EXPECT_EQ(reader.AtEnd(atEnd).error, kGeneralFailure);
}

TEST(WriteInputWarnings, Table) {
    struct Case {
        InputWarnings warnings;
        std::string expected;
    };
    // Members that a row does not name keep their defaults. The line about the encoding comes
    // first and carries no "warning:", the line about cut lines follows, and with neither to tell
    // nothing is written. A count of 1 takes the singular, and notUtf8Fate is set in behind "was"
    // or "were". The count 70000 is more than 16 bits hold and must still print in full.
    const Case cases[] = {
        {{.program = "swconv", .lineCapacity = 255}, ""},
        {{.program = "swconv", .cutLines = 1, .lineCapacity = 255},
         "swconv: warning: 1 line was longer than 255 characters and was cut to 255.\r\n"},
        {{.program = "texcopy", .cutLines = 70000, .lineCapacity = 100},
         "texcopy: warning: 70000 lines were longer than 100 characters and were cut to "
         "100.\r\n"},
        {{.program = "swconv", .lineCapacity = 255, .utf8 = true},
         "swconv: the input was read as UTF-8 text.\r\n"},
        {{.program = "swconv",
          .cutLines = 2,
          .lineCapacity = 255,
          .utf8 = true,
          .notUtf8 = 1,
          .notUtf8Fate = "read as code page 866"},
         "swconv: the input was read as UTF-8 text; 1 byte was not UTF-8 and was read as code "
         "page 866.\r\n"
         "swconv: warning: 2 lines were longer than 255 characters and were cut to 255.\r\n"},
        {{.program = "texcopy",
          .lineCapacity = 100,
          .utf8 = true,
          .notUtf8 = 3,
          .notUtf8Fate = "copied unchanged"},
         "texcopy: the input was read as UTF-8 text; 3 bytes were not UTF-8 and were copied "
         "unchanged.\r\n"},
    };
    for (const Case& c : cases) {
        // A new system for each row, so that text from an earlier row cannot add to the captured
        // output.
        MemoryDos system;
        WriteInputWarnings(system.dos, c.warnings);
        EXPECT_EQ(system.errors.text, c.expected);
        // The messages belong to the error stream alone; on standard output they would mix with
        // the text a program writes there.
        EXPECT_EQ(system.output.text, "");
    }
}

}  // namespace
}  // namespace dos
