// Page-aligned storage for the blocks of a hosted program's text input and output.
#pragma once

#include <cstddef>
#include <memory>

namespace textio {

// A block starts on a page boundary: the system's copies between its file cache and a block
// that starts elsewhere in a page run several times slower on some processors.
inline constexpr std::size_t kPageSize = 4096;

// Frees a block made by MakeAlignedBlock.
struct AlignedBlockDelete {
    void operator()(char* block) const;
};
using AlignedBlock = std::unique_ptr<char[], AlignedBlockDelete>;

// A block of `size` bytes (at least 1) on a page boundary. Throws std::bad_alloc.
AlignedBlock MakeAlignedBlock(std::size_t size);

}  // namespace textio
