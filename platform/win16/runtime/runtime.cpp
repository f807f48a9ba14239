// The runtime of the 16-bit Windows modules: the module's own stack, the copies to and from far
// memory, the segment selectors, and the C++ runtime's entry point (the memory and string
// functions are shared with the DOS programs: platform/runtime16/memory.cpp). Sizes and
// addresses are offsets within the module's data segment.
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

// A pure virtual function is never called; should it be, the call does nothing more.
void __cxa_pure_virtual() {}

}  // extern "C"
