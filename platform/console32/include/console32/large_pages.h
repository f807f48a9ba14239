// Large pages for large tables: a table read at random costs an address translation for
// nearly every read, which large pages (2 MiB instead of 4 KiB on a PC) make far rarer.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace console32 {

// The size of a large page, and the alignment a block needs to be given them whole.
inline constexpr std::size_t kLargePageSize = std::size_t{2} << 20;

// Asks the system to back [block, block + size) with large pages where it can. It is
// advice only: where the system has no such request, or declines it, the memory works the
// same with small pages, so the answer is not looked at.
inline void AdviseLargePages(void* block, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    static_cast<void>(::madvise(block, size, MADV_HUGEPAGE));
#else
    static_cast<void>(block);
    static_cast<void>(size);
#endif
}

// AdviseLargePages for the large pages that lie whole in [block, block + size), which
// may begin and end anywhere: for a table whose memory another allocator laid out.
inline void AdviseLargePagesWithin(void* block, std::size_t size) {
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + kLargePageSize - 1) & ~(kLargePageSize - 1);
    const std::uintptr_t last = (begin + size) & ~(kLargePageSize - 1);
    if (first < last) {
        AdviseLargePages(reinterpret_cast<void*>(first), last - first);
    }
}

}  // namespace console32
