// Large pages for large tables: a table read at random costs an address translation for
// nearly every read, which large pages (2 MiB instead of 4 KiB on a PC) make far rarer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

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

// An allocator for the vectors of large tables: a block of a large page or more is aligned
// to large pages and advised to have them (before anything is written to it, so that the
// first writes already fill large pages); a smaller one is an ordinary block.
template <typename T>
struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <typename U>
    LargePageAllocator(const LargePageAllocator<U>&) {}  // NOLINT: rebinding is implicit

    static std::size_t Alignment(std::size_t bytes) {
        return bytes >= kLargePageSize
                   ? kLargePageSize
                   : (alignof(T) > alignof(std::max_align_t) ? alignof(T)
                                                             : alignof(std::max_align_t));
    }
    T* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const std::size_t bytes = count * sizeof(T);
        void* const block = ::operator new (bytes, std::align_val_t{Alignment(bytes)});
        if (bytes >= kLargePageSize) {
            AdviseLargePages(block, bytes);
        }
        return static_cast<T*>(block);
    }
    void deallocate(T* block, std::size_t count) {
        ::operator delete (block, std::align_val_t{Alignment(count * sizeof(T))});
    }
    template <typename U>
    bool operator==(const LargePageAllocator<U>&) const {
        return true;
    }
};

}  // namespace console32
