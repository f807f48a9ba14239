// Plain models of the DOS tools' rules (swconv and texcopy): how they read a text (its line ends,
// its Ctrl-Z, its encoding judged from its start, its characters), what swconv writes for a
// line, what both tell on standard error at the end, and how swconv names its output. Each rule
// goes one byte or one character at a time, for clarity rather than speed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace models {

inline constexpr char kCarriageReturn = 0x0D;
inline constexpr char kLineFeed = 0x0A;
inline constexpr char kEndOfText = 0x1A;

// The block the DOS tools read a text through on POSIX and Windows (256 KiB): its first
// block is the start that tells the text's encoding.
inline constexpr std::size_t kDosBlockSize = 256 * 1024;

// The bytes of a text before its first Ctrl-Z: all that the tools read of it.
inline std::string_view TextBeforeEnd(std::string_view text) {
    return text.substr(0, text.find(kEndOfText));
}

// The lines of a text, whole: a line ends at a CR LF pair, at a CR alone or at an LF alone (so
// LF CR is two line ends), the last line may have no line end, and the text ends at a Ctrl-Z.
inline std::vector<std::string> DosLines(std::string_view text) {
    text = TextBeforeEnd(text);
    std::vector<std::string> lines;
    std::string line;
    bool lineOpen = false;  // Bytes have come since the last line end.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == kCarriageReturn || c == kLineFeed) {
            lines.push_back(line);
            line.clear();
            lineOpen = false;
            if (c == kCarriageReturn && i + 1 < text.size() && text[i + 1] == kLineFeed) {
                ++i;  // the LF of a CR LF pair
            }
        } else {
            line += c;
            lineOpen = true;
        }
    }
    if (lineOpen) {
        lines.push_back(line);
    }
    return lines;
}

// Code page 866 from 0x80 up, one character for each byte, as the published mapping draws
// them (the last one is the non-breaking space).
inline constexpr std::u32string_view kCp866UpperHalf =
    U"АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"  // 0x80
    U"абвгдежзийклмноп"                  // 0xA0
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"                  // 0xB0
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"                  // 0xC0
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"                  // 0xD0
    U"рстуфхцчшщъыьэюя"                  // 0xE0
    U"ЁёЄєЇїЎў°∙·√№¤■\u00A0";            // 0xF0
static_assert(kCp866UpperHalf.size() == 128);

// The code point of a code page 866 byte; ASCII stands for itself.
inline char32_t Cp866CodePoint(unsigned char byte) {
    return byte < 0x80 ? char32_t{byte} : kCp866UpperHalf[byte - 0x80];
}

// True for a code point that a text may hold: not above U+10FFFF, no surrogate, no C1 control
// (U+0080..U+009F) and no noncharacter (U+FDD0..U+FDEF and the last two of every plane).
inline bool IsTextCharacter(char32_t codePoint) {
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    const bool c1Control = codePoint >= 0x80 && codePoint <= 0x9F;
    const bool noncharacter = (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) ||
                              (codePoint & 0xFFFF) == 0xFFFE || (codePoint & 0xFFFF) == 0xFFFF;
    return codePoint <= 0x10FFFF && !surrogate && !c1Control && !noncharacter;
}

// The number of bytes a UTF-8 sequence has by its first byte (110xxxxx, 1110xxxx, 11110xxx),
// 0 for a byte that begins none.
inline std::size_t Utf8LengthByLead(unsigned char lead) {
    if ((lead >> 5) == 0b110) {
        return 2;
    }
    if ((lead >> 4) == 0b1110) {
        return 3;
    }
    if ((lead >> 3) == 0b11110) {
        return 4;
    }
    return 0;
}

// The code point of the UTF-8 sequence that is exactly bytes, or nothing when bytes are not one
// well-formed sequence of a text character (too short, a byte that is not 10xxxxxx, an overlong
// form, a code point no text holds).
inline std::optional<char32_t> Utf8Character(std::string_view bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    const auto lead = static_cast<unsigned char>(bytes[0]);
    const std::size_t length = Utf8LengthByLead(lead);
    if (length == 0 || bytes.size() != length) {
        return std::nullopt;
    }
    char32_t codePoint = lead & (0x7F >> length);  // the bits after the lead's length marks
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if ((byte >> 6) != 0b10) {
            return std::nullopt;
        }
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // The shortest form: one byte up to U+007F, two up to U+07FF, three up to U+FFFF.
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (codePoint < smallest || !IsTextCharacter(codePoint)) {
        return std::nullopt;
    }
    return codePoint;
}

// One character of a text: an ASCII byte, a well-formed UTF-8 sequence of a text character, or
// (read as UTF-8) any other byte on its own, which stands for its code page 866 character.
struct Character {
    std::string bytes;
    char32_t codePoint;
    bool notUtf8;  // a byte from 0x80 up that is no part of a UTF-8 character
};

// The character of a UTF-8 text that starts at position at of line.
inline Character Utf8CharacterAt(std::string_view line, std::size_t at) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if (byte < 0x80) {
        return Character{std::string(1, line[at]), byte, false};
    }
    const std::string_view sequence = line.substr(at, Utf8LengthByLead(byte));
    if (const std::optional<char32_t> codePoint = Utf8Character(sequence)) {
        return Character{std::string(sequence), *codePoint, false};
    }
    return Character{std::string(1, line[at]), Cp866CodePoint(byte), true};
}

// The characters of a line, one after the other, in code page 866 or in UTF-8.
inline std::vector<Character> CharactersOf(std::string_view line, bool utf8) {
    std::vector<Character> characters;
    for (std::size_t at = 0; at < line.size(); at += characters.back().bytes.size()) {
        if (utf8) {
            characters.push_back(Utf8CharacterAt(line, at));
        } else {
            const auto byte = static_cast<unsigned char>(line[at]);
            characters.push_back(Character{std::string(1, line[at]), Cp866CodePoint(byte), false});
        }
    }
    return characters;
}

// The UTF-8 byte order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How a text is read, as judged from its start.
struct Encoding {
    bool utf8 = false;           // UTF-8; code page 866 otherwise
    bool byteOrderMark = false;  // the start is the byte order mark, which is not read
};

// True when cut, the bytes at the end of a start from a byte 0x80 up, are fewer than the
// sequence their first byte begins and some bytes after them could make that sequence a text
// character. One byte repeated is enough to try: the second byte of a sequence alone settles
// whether it is overlong, a surrogate or beyond U+10FFFF, and of the repeated bytes that fit
// there, 0x80, 0xA0 or 0x90 leaves no C1 control and no noncharacter.
inline bool MayBeCutCharacter(std::string_view cut) {
    const std::size_t length = Utf8LengthByLead(static_cast<unsigned char>(cut[0]));
    if (cut.size() >= length) {
        return false;
    }
    for (unsigned filler = 0x80; filler <= 0xBF; ++filler) {
        const std::string whole =
            std::string(cut) + std::string(length - cut.size(), static_cast<char>(filler));
        if (Utf8Character(whole)) {
            return true;
        }
    }
    return false;
}

// The encoding judged from start, the first bytes of a text; goesOn tells whether more of the
// text follows them. UTF-8 when start opens with the byte order mark; else UTF-8 when start has
// a character from U+0080 up and each of its bytes from 0x80 up is a part of a UTF-8 character,
// where a sequence that the end of start cuts counts as one if the text goes on and the bytes
// after could complete it; code page 866 otherwise.
inline Encoding JudgeStart(std::string_view start, bool goesOn) {
    if (start.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        return Encoding{true, true};
    }
    bool anyCharacter = false;  // A character from U+0080 up has been met.
    std::size_t at = 0;
    while (at < start.size()) {
        const Character character = Utf8CharacterAt(start, at);
        if (character.notUtf8) {
            const bool cutAtEnd = goesOn && MayBeCutCharacter(start.substr(at));
            return Encoding{anyCharacter && cutAtEnd, false};
        }
        anyCharacter = anyCharacter || character.codePoint >= 0x80;
        at += character.bytes.size();
    }
    return Encoding{anyCharacter, false};
}

// How a tool's reads meet a text: through a block of blockSize bytes, each read giving at most
// chunk bytes (a file on POSIX or Windows gives all the room asks; a pipe, a keyboard or the
// in-memory files of the tests may give fewer), and every read from byte failsAt of the file on
// failing.
struct Reads {
    std::size_t blockSize = kDosBlockSize;
    std::size_t chunk = std::string_view::npos;
    std::size_t failsAt = std::string_view::npos;
};

// The start of a text that a tool judges, and whether its reads met the text's end.
struct Start {
    std::string_view bytes;
    bool endMet = false;  // a Ctrl-Z came, or a read gave nothing
};

// True when bytes end in a character cut short that more bytes could complete: the last lead
// byte among the last three, followed by continuation bytes only, that MayBeCutCharacter takes.
inline bool EndsInCutCharacter(std::string_view bytes) {
    for (std::size_t back = 1; back <= bytes.size() && back < 4; ++back) {
        const unsigned char byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (byte < 0x80 || byte > 0xBF) {
            return byte >= 0xC0 && MayBeCutCharacter(bytes.substr(bytes.size() - back));
        }
    }
    return false;
}

// The start a tool's reads give: read one after the other, each as long as reads lets it be,
// until the block is full, the text's end is met, a read has failed, or the first byte from
// 0x80 up and the three after it have come (as much as the longest character needs) and the
// bytes end in no character cut short.
inline Start StartRead(std::string_view text, Reads reads) {
    const std::string_view readable = TextBeforeEnd(text);
    std::size_t fileRead = 0;  // bytes of the file the reads gave
    std::size_t buffered = 0;  // of them, bytes of the text (none from a Ctrl-Z on)
    for (;;) {
        std::size_t ascii = 0;  // the buffered bytes before the first from 0x80 up
        while (ascii < buffered && static_cast<unsigned char>(readable[ascii]) < 0x80) {
            ++ascii;
        }
        const bool shown =
            buffered - ascii >= 4 && !EndsInCutCharacter(readable.substr(0, buffered));
        const bool controlZ = fileRead > buffered;
        if (shown || buffered == reads.blockSize || controlZ || fileRead >= reads.failsAt) {
            return Start{readable.substr(0, buffered), controlZ};
        }
        std::size_t count =
            std::min({reads.blockSize - buffered, reads.chunk, text.size() - fileRead});
        if (reads.failsAt != std::string_view::npos) {
            count = std::min(count, reads.failsAt - fileRead);
        }
        if (count == 0) {
            return Start{readable.substr(0, buffered), true};
        }
        fileRead += count;
        buffered = std::min(fileRead, readable.size());
    }
}

// The encoding of a text as a tool judges it from the start its reads give (StartRead): the
// text is taken to go on after the start until the reads have met its end.
inline Encoding JudgeText(std::string_view text, Reads reads = {}) {
    const Start start = StartRead(text, reads);
    return JudgeStart(start.bytes, !start.endMet);
}

// One line as a DOS tool keeps it.
struct KeptLine {
    std::vector<Character> characters;  // its first characters, at most the capacity
    bool cut = false;                   // more characters followed them
    std::size_t notUtf8 = 0;            // of the kept characters, bytes that are not UTF-8
};

// The lines of a text read in encoding, each cut to its first capacity characters; the byte
// order mark, when the judge found one, is not read.
inline std::vector<KeptLine> ReadText(std::string_view text, std::size_t capacity,
                                      Encoding encoding) {
    text = TextBeforeEnd(text);
    if (encoding.byteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::vector<KeptLine> lines;
    for (const std::string& line : DosLines(text)) {
        KeptLine kept;
        for (const Character& character : CharactersOf(line, encoding.utf8)) {
            if (kept.characters.size() == capacity) {
                kept.cut = true;
                break;
            }
            kept.characters.push_back(character);
            kept.notUtf8 += character.notUtf8 ? 1 : 0;
        }
        lines.push_back(kept);
    }
    return lines;
}

// The bytes of the kept characters of a line.
inline std::string BytesOf(const KeptLine& line) {
    std::string bytes;
    for (const Character& character : line.characters) {
        bytes += character.bytes;
    }
    return bytes;
}

// The code points of the kept characters of a line.
inline std::u32string CodePointsOf(const KeptLine& line) {
    std::u32string codePoints;
    for (const Character& character : line.characters) {
        codePoints += character.codePoint;
    }
    return codePoints;
}

// The code points of a code page 866 line.
inline std::u32string Cp866CodePoints(std::string_view line) {
    std::u32string codePoints;
    for (char c : line) {
        codePoints += Cp866CodePoint(static_cast<unsigned char>(c));
    }
    return codePoints;
}

// The 11 bytes of "\QTP{Текст}" in code page 866, and the same 11 characters.
inline constexpr std::string_view kMarker = "\\QTP{\x92\xA5\xAA\xE1\xE2}";
inline constexpr std::u32string_view kMarkerCharacters = U"\\QTP{Текст}";

// The SW Unicode escape of a code point: at least three lowercase hexadecimal digits.
inline std::string EscapeOf(char32_t codePoint) {
    char text[32];
    std::snprintf(text, sizeof text, "\\UNICODE{0x%03x}", static_cast<unsigned>(codePoint));
    return text;
}

// The characters of a line that swconv writes: the marker is tested where each pass begins,
// dropped there, and the character after it is handled in the same pass.
inline std::u32string SwconvKeptCharacters(std::u32string_view line) {
    std::u32string kept;
    std::size_t position = 0;
    while (position < line.size()) {
        if (line.substr(position, kMarkerCharacters.size()) == kMarkerCharacters) {
            position += kMarkerCharacters.size();
        }
        if (position < line.size()) {
            kept += line[position];
        }
        ++position;
    }
    return kept;
}

// What swconv writes for kept characters: each from U+0080 up as its escape, ASCII as itself.
inline std::string SwconvEncode(std::u32string_view kept) {
    std::string text;
    for (char32_t c : kept) {
        text += c >= 0x80 ? EscapeOf(c) : std::string(1, static_cast<char>(c));
    }
    return text;
}

// What swconv writes for a line of code points (without its line end).
inline std::string SwconvLine(std::u32string_view line) {
    return SwconvEncode(SwconvKeptCharacters(line));
}

// Reads swconv's output back: every escape of a code point from U+0080 up, in the form EscapeOf
// gives it, becomes that code point, every other byte stands for itself.
inline std::u32string SwconvDecode(std::string_view text) {
    const std::string_view opening = "\\UNICODE{0x";
    std::u32string characters;
    std::size_t position = 0;
    while (position < text.size()) {
        if (text.substr(position, opening.size()) == opening) {
            const std::size_t digitsStart = position + opening.size();
            std::size_t digitsEnd = digitsStart;
            char32_t codePoint = 0;
            while (digitsEnd < text.size() && digitsEnd - digitsStart < 6 &&
                   std::string_view("0123456789abcdef").find(text[digitsEnd]) !=
                       std::string_view::npos) {
                codePoint = codePoint * 16 +
                            static_cast<char32_t>(
                                std::string_view("0123456789abcdef").find(text[digitsEnd]));
                ++digitsEnd;
            }
            const std::size_t closing = digitsEnd;
            if (closing < text.size() && text[closing] == '}' && codePoint >= 0x80 &&
                text.substr(position, closing + 1 - position) == EscapeOf(codePoint)) {
                characters += codePoint;
                position = closing + 1;
                continue;
            }
        }
        characters += static_cast<unsigned char>(text[position]);
        ++position;
    }
    return characters;
}

// The lines a DOS tool writes at the end of a complete run on standard error: the input read as
// UTF-8 (with the bytes that were not UTF-8 and what became of them), then the lines cut.
inline std::string WarningText(std::string_view program, std::size_t cutLines, std::size_t capacity,
                               bool utf8 = false, std::size_t notUtf8 = 0,
                               std::string_view notUtf8Fate = {}) {
    std::string text;
    if (utf8) {
        text += std::string(program) + ": the input was read as UTF-8 text";
        if (notUtf8 > 0) {
            const bool one = notUtf8 == 1;
            text += "; " + std::to_string(notUtf8) + (one ? " byte was" : " bytes were") +
                    " not UTF-8 and " + (one ? "was " : "were ") + std::string(notUtf8Fate);
        }
        text += ".\r\n";
    }
    if (cutLines > 0) {
        const bool one = cutLines == 1;
        const std::string length = std::to_string(capacity);
        text += std::string(program) + ": warning: " + std::to_string(cutLines) +
                (one ? " line was" : " lines were") + " longer than " + length +
                " characters and " + (one ? "was" : "were") + " cut to " + length + ".\r\n";
    }
    return text;
}

// The closing lines of a tool that keeps capacity characters of a line.
inline std::string ReadingWarnings(std::string_view program, std::string_view text,
                                   std::size_t capacity, Encoding encoding,
                                   std::string_view notUtf8Fate) {
    std::size_t cutLines = 0;
    std::size_t notUtf8 = 0;
    for (const KeptLine& line : ReadText(text, capacity, encoding)) {
        cutLines += line.cut ? 1 : 0;
        notUtf8 += line.notUtf8;
    }
    return WarningText(program, cutLines, capacity, encoding.utf8, notUtf8, notUtf8Fate);
}

inline constexpr std::size_t kSwconvCapacity = 255;
inline constexpr std::size_t kTexcopyCapacity = 100;

// What swconv writes to standard error after converting the input text, read by reads.
inline std::string SwconvWarnings(std::string_view input, Reads reads = {}) {
    return ReadingWarnings("swconv", input, kSwconvCapacity, JudgeText(input, reads),
                           "read as code page 866");
}

// What texcopy writes to standard error after copying the input text read in encoding.
inline std::string TexcopyWarnings(std::string_view input, Encoding encoding) {
    return ReadingWarnings("texcopy", input, kTexcopyCapacity, encoding, "copied unchanged");
}
inline std::string TexcopyWarnings(std::string_view input, Reads reads = {}) {
    return TexcopyWarnings(input, JudgeText(input, reads));
}

// The whole output file of swconv for an input text, read by reads.
inline std::string SwconvOutput(std::string_view input, Reads reads = {}) {
    std::string output;
    for (const KeptLine& line : ReadText(input, kSwconvCapacity, JudgeText(input, reads))) {
        output += SwconvLine(CodePointsOf(line)) + "\r\n";
    }
    return output;
}

// The whole "output.tex" of texcopy for an input text read in encoding: each line's kept bytes
// as they are, each ended by CR LF.
inline std::string TexcopyOutput(std::string_view input, Encoding encoding) {
    std::string output;
    for (const KeptLine& line : ReadText(input, kTexcopyCapacity, encoding)) {
        output += BytesOf(line) + "\r\n";
    }
    return output;
}
inline std::string TexcopyOutput(std::string_view input, Reads reads = {}) {
    return TexcopyOutput(input, JudgeText(input, reads));
}

// True when every byte of name from 0x80 up is a part of a UTF-8 character.
inline bool IsUtf8(std::string_view name) {
    for (const Character& character : CharactersOf(name, true)) {
        if (character.notUtf8) {
            return false;
        }
    }
    return true;
}

// The output name by the rule's own steps, on the file's own name: the folder part, up to and
// including the last byte that is one of separators, is kept as it is. The rest is taken as
// characters: UTF-8 characters when utf8Names and it is UTF-8 (IsUtf8), else bytes. Positions
// counted from 1, p is the first "." among positions 1 to 6 (else 7), q the first "." at or
// after p; the characters p to q - 1 give way to "sw". No answer when the name has no "." at or
// after p.
inline std::optional<std::string> OutputNameBySteps(std::string_view argument,
                                                    std::string_view separators,
                                                    bool utf8Names = false) {
    std::size_t nameStart = argument.size();
    while (nameStart > 0 && separators.find(argument[nameStart - 1]) == std::string_view::npos) {
        --nameStart;
    }
    const std::string_view folder = argument.substr(0, nameStart);
    std::vector<std::string> name;  // the file's own name, one character an element
    for (const Character& character : CharactersOf(
             argument.substr(nameStart), utf8Names && IsUtf8(argument.substr(nameStart)))) {
        name.push_back(character.bytes);
    }
    std::size_t p = 7;
    for (std::size_t i = 1; i <= 6 && i <= name.size(); ++i) {
        if (name[i - 1] == ".") {
            p = i;
            break;
        }
    }
    std::optional<std::size_t> q;
    for (std::size_t i = p; i <= name.size(); ++i) {
        if (name[i - 1] == ".") {
            q = i;
            break;
        }
    }
    if (!q) {
        return std::nullopt;
    }
    std::string result(folder);
    for (std::size_t i = 1; i < p; ++i) {
        result += name[i - 1];
    }
    result += "sw";
    for (std::size_t i = *q; i <= name.size(); ++i) {
        result += name[i - 1];
    }
    return result;
}

// The output name of a file name without ".": its first six characters (as OutputNameBySteps
// takes them) and "sw".
inline std::string OutputNameWithoutDot(std::string_view argument, std::string_view separators,
                                        bool utf8Names = false) {
    std::size_t nameStart = argument.size();
    while (nameStart > 0 && separators.find(argument[nameStart - 1]) == std::string_view::npos) {
        --nameStart;
    }
    const std::string_view fileName = argument.substr(nameStart);
    std::string result(argument.substr(0, nameStart));
    const std::vector<Character> name = CharactersOf(fileName, utf8Names && IsUtf8(fileName));
    for (std::size_t i = 0; i < name.size() && i < 6; ++i) {
        result += name[i].bytes;
    }
    return result + "sw";
}

}  // namespace models
