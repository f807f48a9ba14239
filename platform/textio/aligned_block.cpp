/*
 * Pairs the aligned array new and delete, which must be given the same alignment; a size of 0
 * becomes 1.
 */
#include "textio/aligned_block.h"

#include <algorithm>
#include <new>

namespace textio {

void AlignedBlockDelete::operator()(char* block) const {
    ::operator delete[](block, std::align_val_t{kPageSize});
}

AlignedBlock MakeAlignedBlock(std::size_t size) {
    return AlignedBlock(static_cast<char*>(
        ::operator new[](std::max<std::size_t>(size, 1), std::align_val_t{kPageSize})));
}

}  // namespace textio
