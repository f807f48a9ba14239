// The runtime of the 16-bit Windows modules: the module's own stack, the copies to and from far
// memory, the segment selectors, and the library functions that the compiler's code calls
// without being asked. Sizes and addresses are offsets within the module's data segment.
#include "win16rt/runtime.h"

#include <cstddef>
#include <cstdint>

// The module's own stack (thunks.s): kept by the linker, last in the data segment.
asm(R"(
    .pushsection .win16stack, "aw", @nobits
    .balign 16
    .globl __win16_stack_bottom, __win16_stack_top
__win16_stack_bottom:
    .space 4096
__win16_stack_top:
    .popsection
)");
static_assert(kWin16StackBytes == 4096, "the stack's size in the asm block above");

asm(R"(
    .pushsection .text.Win16CopyFromFar, "ax", @progbits
    .code16
    .globl Win16CopyFromFar
# cdecl (destination, source far, count): DS:SI = source, ES:DI = destination.
Win16CopyFromFar:
    pushl %esi
    pushl %edi
    pushw %ds
    movzwl 18(%esp), %esi
    movl 14(%esp), %edi
    movw 22(%esp), %cx
    movw 20(%esp), %ds
    cld
    rep movsb
    popw %ds
    popl %edi
    popl %esi
    retl
    .code16gcc
    .popsection

    .pushsection .text.Win16CopyToFar, "ax", @progbits
    .code16
    .globl Win16CopyToFar
# cdecl (destination far, source, count): DS:SI = source, ES:DI = destination.
Win16CopyToFar:
    pushl %esi
    pushl %edi
    movzwl 12(%esp), %edi
    movl 16(%esp), %esi
    movw 20(%esp), %cx
    movw 14(%esp), %es
    cld
    rep movsb
    pushw %ds
    popw %es
    popl %edi
    popl %esi
    retl
    .code16gcc
    .popsection

    .pushsection .text.Win16CodeSegment, "ax", @progbits
    .code16
    .globl Win16CodeSegment
Win16CodeSegment:
    xorl %eax, %eax
    movw %cs, %ax
    retl
    .code16gcc
    .popsection

    .pushsection .text.Win16DataSegment, "ax", @progbits
    .code16
    .globl Win16DataSegment
Win16DataSegment:
    xorl %eax, %eax
    movw %ds, %ax
    retl
    .code16gcc
    .popsection
)");

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t size) {
    void* to = destination;
    asm volatile("rep movsb" : "+D"(to), "+S"(source), "+c"(size) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (to <= from || to >= from + size) {
        return memcpy(destination, source, size);
    }
    // Overlapping with the destination above: copied from the last byte down.
    while (size > 0) {
        --size;
        to[size] = from[size];
    }
    return destination;
}

void* memset(void* destination, int value, std::size_t size) {
    void* to = destination;
    asm volatile("rep stosb" : "+D"(to), "+c"(size) : "a"(value) : "memory");
    return destination;
}

int memcmp(const void* left, const void* right, std::size_t size) {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return 0;
}

void* memchr(const void* source, int value, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(source);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == static_cast<unsigned char>(value)) {
            return const_cast<unsigned char*>(bytes + i);
        }
    }
    return nullptr;
}

std::size_t strlen(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

// The first place where needle stands in text, or null; an empty needle stands at the start.
char* strstr(const char* text, const char* needle) {
    for (;; ++text) {
        std::size_t i = 0;
        while (needle[i] != '\0' && text[i] == needle[i]) {
            ++i;
        }
        if (needle[i] == '\0') {
            return const_cast<char*>(text);
        }
        if (*text == '\0') {
            return nullptr;
        }
    }
}

// A pure virtual function is never called; should it be, the call does nothing more.
void __cxa_pure_virtual() {}

}  // extern "C"
