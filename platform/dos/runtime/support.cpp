// The 64-bit division that the compiler's code calls without being asked and the C++ runtime's
// few entry points, for the DOS programs (the memory and string functions are shared with the
// Windows 3.1 modules: platform/runtime16/memory.cpp). Sizes and addresses are offsets within
// the program's one 64 KiB segment.
#include <cstddef>
#include <cstdint>
#include <new>  // std::align_val_t

#include "runtime.h"

extern "C" {

// 64-bit unsigned division, bit by bit: the numbers the programs divide (line counts shown in
// decimal) are small, and the 386 divides at most 64 bits by 32.
std::uint64_t __udivmoddi4(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* rest) {
    std::uint64_t quotient = 0;
    std::uint64_t remainder = 0;
    for (int bit = 63; bit >= 0; --bit) {
        remainder = (remainder << 1) | ((dividend >> bit) & 1);
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= std::uint64_t{1} << bit;
        }
    }
    if (rest != nullptr) {
        *rest = remainder;
    }
    return quotient;
}

std::uint64_t __udivdi3(std::uint64_t dividend, std::uint64_t divisor) {
    return __udivmoddi4(dividend, divisor, nullptr);
}

std::uint64_t __umoddi3(std::uint64_t dividend, std::uint64_t divisor) {
    std::uint64_t rest = 0;
    __udivmoddi4(dividend, divisor, &rest);
    return rest;
}

// A pure virtual function is never called by the programs; should it happen, the run ends
// with the DOS number of a general failure.
void __cxa_pure_virtual() {
    dos::runtime::Exit(162);
}

}  // extern "C"

// What the standard library's header-only parts call where a hosted library would throw: an
// index out of range, a size beyond the largest. The programs never break those contracts;
// should one be broken, the run ends with the DOS number of a general failure.
namespace std {
void __throw_out_of_range_fmt(const char*, ...) {
    dos::runtime::Exit(162);
}
void __throw_length_error(const char*) {
    dos::runtime::Exit(162);
}
}  // namespace std

// The programs allocate nothing: there is no operator new, so that an allocation fails the
// link. The deleting destructors of the classes with virtual destructors still name operator
// delete; it is never called.
void operator delete(void*) noexcept {}
void operator delete[](void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
void operator delete[](void*, std::size_t) noexcept {}
void operator delete(void*, std::align_val_t) noexcept {}
void operator delete[](void*, std::align_val_t) noexcept {}
void operator delete(void*, std::size_t, std::align_val_t) noexcept {}
void operator delete[](void*, std::size_t, std::align_val_t) noexcept {}
