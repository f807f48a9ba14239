// The vector kernels of Scanner::MarkBlock (scanner_marks.cpp, built once per width): each
// marks `groups` blocks of 64 bytes from `text`, setting in keyBits[g] the bytes that keys
// have, by the 32 key nibbles at `nibbles` (see Scanner::keyNibbles_), and in stopBits[g] the
// CRs and LFs. MarkBy16 needs SSSE3, MarkBy32 AVX2; built only on x86 with GCC or clang.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wmill::marks {

void MarkBy16(const std::uint8_t* nibbles, const char* text, std::size_t groups,
              std::uint64_t* keyBits, std::uint64_t* stopBits);
void MarkBy32(const std::uint8_t* nibbles, const char* text, std::size_t groups,
              std::uint64_t* keyBits, std::uint64_t* stopBits);

}  // namespace wmill::marks
