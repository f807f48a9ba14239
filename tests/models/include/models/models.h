// Plain models of the toolkit's rules, written straight from the rules for clarity rather than
// speed: the fuzz targets and the fault-matrix tests hold the programs against them.
#pragma once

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

// The lines of a DOS text as the DOS tools read them: a line ends at a CR, one LF right after
// the CR belongs to the line end, a Ctrl-Z ends the text, and a line keeps at most capacity
// characters.
inline std::vector<std::string> DosLines(std::string_view text, std::size_t capacity) {
    std::size_t end = text.find(kEndOfText);
    if (end != std::string_view::npos) {
        text = text.substr(0, end);
    }
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position < text.size()) {
        std::size_t lineEnd = text.find(kCarriageReturn, position);
        std::string_view line =
            text.substr(position, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                    : lineEnd - position);
        lines.emplace_back(line.substr(0, capacity));
        if (lineEnd == std::string_view::npos) {
            break;
        }
        position = lineEnd + 1;
        if (position < text.size() && text[position] == kLineFeed) {
            ++position;
        }
    }
    return lines;
}

// The 11 bytes of "\QTP{Текст}" in code page 866.
inline constexpr std::string_view kMarker = "\\QTP{\x92\xA5\xAA\xE1\xE2}";

// The Unicode code point of a Russian letter of code page 866 (the basic alphabet, Ё and ё),
// or 0 for any other byte.
inline unsigned LetterCodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte <= 0x9F)
        return 0x410 + (byte - 0x80);
    if (byte >= 0xA0 && byte <= 0xAF)
        return 0x430 + (byte - 0xA0);
    if (byte >= 0xE0 && byte <= 0xEF)
        return 0x440 + (byte - 0xE0);
    if (byte == 0xF0)
        return 0x401;
    if (byte == 0xF1)
        return 0x451;
    return 0;
}

inline std::string EscapeOf(unsigned codePoint) {
    char text[32];
    std::snprintf(text, sizeof text, "\\UNICODE{0x%03x}", codePoint);
    return text;
}

// The bytes of a line that swconv hands to the letter table: the marker is tested where each
// pass begins, dropped there, and the character after it is handled in the same pass.
inline std::string SwconvKeptBytes(std::string_view line) {
    std::string kept;
    std::size_t position = 0;
    while (position < line.size()) {
        if (line.substr(position, kMarker.size()) == kMarker) {
            position += kMarker.size();
        }
        if (position < line.size()) {
            kept += line[position];
        }
        ++position;
    }
    return kept;
}

// What swconv writes for the kept bytes of a line.
inline std::string SwconvEncode(std::string_view kept) {
    std::string text;
    for (char c : kept) {
        unsigned codePoint = LetterCodePoint(static_cast<unsigned char>(c));
        text += codePoint != 0 ? EscapeOf(codePoint) : std::string(1, c);
    }
    return text;
}

// Reads swconv's output text back: every escape of a Russian letter becomes that letter's
// code page 866 byte, every other byte stands for itself.
inline std::string SwconvDecode(std::string_view text) {
    std::string bytes;
    std::size_t position = 0;
    while (position < text.size()) {
        bool decoded = false;
        if (text.substr(position, 11) == "\\UNICODE{0x" && position + 15 <= text.size() &&
            text[position + 14] == '}') {
            // The lowest byte whose letter each three-digit code point is, made once: going
            // through the escapes of all 128 bytes for every escape read was most of a fuzzing
            // run's time. Every letter's code point has three digits, as EscapeOf writes them.
            static const std::vector<int> byteOf = [] {
                std::vector<int> bytes(0x1000, -1);
                for (unsigned byte = 0xFF; byte >= 0x80; --byte) {
                    const unsigned codePoint = LetterCodePoint(static_cast<unsigned char>(byte));
                    if (codePoint != 0) {
                        bytes[codePoint] = static_cast<int>(byte);
                    }
                }
                return bytes;
            }();
            int codePoint = 0;
            for (std::size_t digit = position + 11; digit < position + 14 && codePoint >= 0;
                 ++digit) {
                const char c = text[digit];
                const int value = c >= '0' && c <= '9'   ? c - '0'
                                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                         : -1;
                codePoint = value < 0 ? -1 : codePoint * 16 + value;
            }
            if (codePoint >= 0 && byteOf[static_cast<std::size_t>(codePoint)] >= 0) {
                bytes += static_cast<char>(byteOf[static_cast<std::size_t>(codePoint)]);
                position += 15;
                decoded = true;
            }
        }
        if (!decoded) {
            bytes += text[position++];
        }
    }
    return bytes;
}

// The number of lines of a DOS text longer than capacity, which the DOS tools cut.
inline std::size_t CutLines(std::string_view text, std::size_t capacity) {
    std::size_t cut = 0;
    for (const std::string& line : DosLines(text, capacity + 1)) {
        cut += line.size() > capacity ? 1 : 0;
    }
    return cut;
}

// The text of a DOS text before its first Ctrl-Z.
inline std::string_view TextBeforeEnd(std::string_view text) {
    return text.substr(0, text.find(kEndOfText));
}

// True when LF bytes but no CR stand before the first Ctrl-Z.
inline bool HasUnixLineEnds(std::string_view text) {
    const std::string_view read = TextBeforeEnd(text);
    return read.find(kLineFeed) != std::string_view::npos &&
           read.find(kCarriageReturn) == std::string_view::npos;
}

// True when more than half of the bytes 0x80..0xFF before the first Ctrl-Z (of the first 65536
// of them) belong to two-byte UTF-8 sequences of U+0400..U+04FF: a lead 0xD0..0xD3 right
// before a continuation 0x80..0xBF.
inline bool LooksLikeUtf8(std::string_view text) {
    const std::string_view read = TextBeforeEnd(text);
    std::size_t high = 0;
    std::size_t paired = 0;
    for (std::size_t i = 0; i < read.size() && high < 65536; ++i) {
        const auto byte = static_cast<unsigned char>(read[i]);
        if (byte < 0x80) {
            continue;
        }
        ++high;
        const bool lead = byte >= 0xD0 && byte <= 0xD3;
        if (lead && i + 1 < read.size() && high < 65536) {
            const auto next = static_cast<unsigned char>(read[i + 1]);
            if (next >= 0x80 && next <= 0xBF) {
                ++high;
                paired += 2;
                ++i;
            }
        }
    }
    return high > 0 && 2 * paired > high;
}

// The warnings a DOS tool writes to standard error at the end of a complete run.
inline std::string WarningText(std::string_view program, std::size_t cutLines, std::size_t capacity,
                               bool unixLineEnds, bool utf8) {
    std::string text;
    if (cutLines > 0) {
        const std::string count = std::to_string(cutLines);
        const std::string length = std::to_string(capacity);
        text += std::string(program) + ": warning: " + count +
                (cutLines == 1 ? " line was" : " lines were") + " longer than " + length +
                " characters and " + (cutLines == 1 ? "was" : "were") + " cut to " + length + ".";
        if (unixLineEnds) {
            text +=
                " The input seems to have Unix line ends (LF without CR), which make it one long "
                "line; convert it to DOS line ends first, for instance with unix2dos or with "
                "sed 's/$/\\r/'.";
        }
        text += "\r\n";
    }
    if (utf8) {
        text += std::string(program) +
                ": warning: the input looks like UTF-8 text, not code page 866; convert it "
                "first, for instance with iconv -f UTF-8 -t CP866.\r\n";
    }
    return text;
}

// What swconv writes to standard error after converting the input text.
inline std::string SwconvWarnings(std::string_view input) {
    return WarningText("swconv", CutLines(input, 255), 255, HasUnixLineEnds(input),
                       LooksLikeUtf8(input));
}

// What texcopy writes to standard error after copying the input text.
inline std::string TexcopyWarnings(std::string_view input) {
    return WarningText("texcopy", CutLines(input, 100), 100, HasUnixLineEnds(input), false);
}

// The whole output file of swconv for an input text.
inline std::string SwconvOutput(std::string_view input) {
    std::string output;
    for (const std::string& line : DosLines(input, 255)) {
        output += SwconvEncode(SwconvKeptBytes(line));
        output += "\r\n";
    }
    return output;
}

// The whole "output.tex" of texcopy for an input text.
inline std::string TexcopyOutput(std::string_view input) {
    std::string output;
    for (const std::string& line : DosLines(input, 100)) {
        output += line;
        output += "\r\n";
    }
    return output;
}

// The output name by the rule's own steps, on the file's own name: the folder part, up to and
// including the last character that is one of separators, is kept as it is; on the name after
// it, positions counted from 1, p is the first "." among positions 1 to 6 (else 7), q the
// first "." at or after p; the characters p to q - 1 give way to "sw". No answer when the name
// has no "." at or after p.
inline std::optional<std::string> OutputNameBySteps(std::string_view argument,
                                                    std::string_view separators) {
    std::size_t nameStart = argument.size();
    while (nameStart > 0 && separators.find(argument[nameStart - 1]) == std::string_view::npos) {
        --nameStart;
    }
    const std::string_view folder = argument.substr(0, nameStart);
    const std::string_view fileName = argument.substr(nameStart);
    std::size_t p = 7;
    for (std::size_t i = 1; i <= 6 && i <= fileName.size(); ++i) {
        if (fileName[i - 1] == '.') {
            p = i;
            break;
        }
    }
    std::optional<std::size_t> q;
    for (std::size_t i = p; i <= fileName.size(); ++i) {
        if (fileName[i - 1] == '.') {
            q = i;
            break;
        }
    }
    if (!q) {
        return std::nullopt;
    }
    std::string name(fileName);
    name.erase(p - 1, *q - p);
    name.insert(p - 1, "sw");
    return std::string(folder) + name;
}

// The code page 1251 byte of a Unicode code point, '?' for a code point the code page does not
// hold (U+0000 among them): the published mapping, listed by code point.
inline char Cp1251Byte(unsigned codePoint) {
    struct Pair {
        unsigned codePoint;
        unsigned byte;
    };
    static constexpr Pair kPairs[] = {
        {0x00A0, 0xA0}, {0x00A4, 0xA4}, {0x00A6, 0xA6}, {0x00A7, 0xA7}, {0x00A9, 0xA9},
        {0x00AB, 0xAB}, {0x00AC, 0xAC}, {0x00AD, 0xAD}, {0x00AE, 0xAE}, {0x00B0, 0xB0},
        {0x00B1, 0xB1}, {0x00B5, 0xB5}, {0x00B6, 0xB6}, {0x00B7, 0xB7}, {0x00BB, 0xBB},
        {0x0401, 0xA8}, {0x0402, 0x80}, {0x0403, 0x81}, {0x0404, 0xAA}, {0x0405, 0xBD},
        {0x0406, 0xB2}, {0x0407, 0xAF}, {0x0408, 0xA3}, {0x0409, 0x8A}, {0x040A, 0x8C},
        {0x040B, 0x8E}, {0x040C, 0x8D}, {0x040E, 0xA1}, {0x040F, 0x8F}, {0x0451, 0xB8},
        {0x0452, 0x90}, {0x0453, 0x83}, {0x0454, 0xBA}, {0x0455, 0xBE}, {0x0456, 0xB3},
        {0x0457, 0xBF}, {0x0458, 0xBC}, {0x0459, 0x9A}, {0x045A, 0x9C}, {0x045B, 0x9E},
        {0x045C, 0x9D}, {0x045E, 0xA2}, {0x045F, 0x9F}, {0x0490, 0xA5}, {0x0491, 0xB4},
        {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82},
        {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86}, {0x2021, 0x87},
        {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B}, {0x203A, 0x9B},
        {0x20AC, 0x88}, {0x2116, 0xB9}, {0x2122, 0x99},
    };
    if (codePoint >= 0x01 && codePoint <= 0x7F) {
        return static_cast<char>(codePoint);
    }
    if (codePoint >= 0x0410 && codePoint <= 0x044F) {
        return static_cast<char>(0xC0 + (codePoint - 0x0410));  // А..я
    }
    for (const Pair& pair : kPairs) {
        if (pair.codePoint == codePoint) {
            return static_cast<char>(pair.byte);
        }
    }
    return '?';
}

// The clipboard text rule: one byte for each opening "UNICODE{0x", the code page 1251 byte of
// the hexadecimal number read right after the opening (white space skipped, kept modulo 65536),
// '?' when no digit follows; the next opening is looked for from the end of this one. The whole
// text unchanged when there is no opening.
inline std::string ConvertText(std::string_view text) {
    const std::string_view opening = "UNICODE{0x";
    std::string result;
    bool found = false;
    std::size_t search = 0;
    for (;;) {
        std::size_t at = text.find(opening, search);
        if (at == std::string_view::npos) {
            break;
        }
        found = true;
        search = at + opening.size();
        std::size_t i = search;
        while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
            ++i;
        }
        unsigned code = 0;
        bool digits = false;
        for (; i < text.size(); ++i) {
            char c = text[i];
            int value = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (value < 0) {
                break;
            }
            code = (code * 16 + static_cast<unsigned>(value)) & 0xFFFF;
            digits = true;
        }
        result += digits ? Cp1251Byte(code) : '?';
    }
    return found ? result : std::string(text);
}

}  // namespace models
