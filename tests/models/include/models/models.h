// Plain models of the toolkit's rules, written straight from the rules for clarity rather than
// speed: the fuzz targets and the fault-matrix tests hold the programs against them. The DOS
// tools' rules are in dos_tools.h; here are the clipboard's code page 1251 and its text rule.
#pragma once

#include <string>
#include <string_view>

#include "models/dos_tools.h"

namespace models {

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
// the hexadecimal number read right after the opening (white space skipped; a number above the
// 65536 code points of the table is '?'), '?' when no digit follows; the next opening is looked for
// from the end of this one. The whole text unchanged when there is no opening.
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
        bool beyond = false;  // The number has passed U+FFFF.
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
            code = code * 16 + static_cast<unsigned>(value);
            beyond = beyond || code > 0xFFFF;
            code &= 0xFFFF;
            digits = true;
        }
        result += digits && !beyond ? Cp1251Byte(code) : '?';
    }
    return found ? result : std::string(text);
}

}  // namespace models
