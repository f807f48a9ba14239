# The bridges between Windows 3.1's far Pascal calls and the code that g++ -m16 makes, as
# assembler macros that each 16-bit module includes (.include "thunks.s").
#
# The compiler's code is 32-bit code in a 16-bit segment: near calls push a 32-bit return
# offset, every argument takes 4 bytes of stack (cdecl, the first at the lowest address),
# results come back in EAX, EBX, ESI, EDI and EBP are kept, and every pointer is an offset in
# the one segment that DS, ES and SS all name. Windows calls a module's exported procedures,
# and is called by it, far and in the Pascal convention: a 16-bit far return address, the
# arguments pushed first to last (so the last lies lowest), words and double words as they
# are, the callee taking them off with RETF n, results in AX or DX:AX, and SI, DI, BP and DS
# kept by the callee.
#
# An argument list is written as one letter per argument: w a word (widened with zeros),
# s a signed word (widened with its sign), l a double word (a far pointer: offset low, then
# selector), p a pointer into the module's data segment, passed far as DS:offset (never null);
# n alone stands for a list without arguments.

# FAR_ENTRY name, target, kinds, argumentBytes: the exported far procedure `name`, which runs
# the cdecl function `target` with the same arguments and gives back its result. kinds lists
# the Pascal arguments LAST FIRST (the order in which they lie on the caller's stack, from its
# top); argumentBytes is their size. The word at __dgroup_<name> is the module's data segment,
# which the NE loader writes there (a fixup of the segment). A call on a stack outside that
# segment (a hook called on another task's stack, a library entry called on the host's) moves
# to the module's own stack, __win16_stack_top, since the compiler's code needs SS = DS; a call
# already on it (SS = DS) goes on below where it is.
.macro FAR_ENTRY name, target, kinds, argumentBytes
    .pushsection .text.entry.\name, "ax", @progbits
    .code16
    .globl \name
    .type \name, @function
\name:
    pushw %bp
    movw %sp, %bp
    pushw %ds
    pushw %fs
    pushl %esi
    pushl %edi
    pushl %ebx
    .byte 0xB8                  # movw $data_segment, %ax
    .globl __dgroup_\name
__dgroup_\name:
    .word 0
    movw %ax, %ds
    movw %ax, %es
    movw %ss, %dx               # the caller's stack, where the arguments are
    movw %sp, %cx
    movw %dx, %fs
    cmpw %ax, %dx
    je 1f
    movw %ax, %ss               # (a move to SS holds interrupts off until after the next move)
    movw $__win16_stack_top, %sp
1:
    movzwl %sp, %esp            # the compiler's code addresses the stack through all of ESP
    pushw %dx
    pushw %cx
    movw %sp, %bx               # kept by the target: where the arguments start
    .set win16_offset, 6
    .irpc kind, \kinds
        .ifc \kind, w
            movzwl %fs:win16_offset(%bp), %eax
            pushl %eax
            .set win16_offset, win16_offset + 2
        .endif
        .ifc \kind, s
            movswl %fs:win16_offset(%bp), %eax
            pushl %eax
            .set win16_offset, win16_offset + 2
        .endif
        .ifc \kind, l
            pushl %fs:win16_offset(%bp)
            .set win16_offset, win16_offset + 4
        .endif
    .endr
    calll \target
    movw %bx, %sp
    popw %cx
    popw %dx
    movw %dx, %ss
    movw %cx, %sp
    popl %ebx
    popl %edi
    popl %esi
    popw %fs
    popw %ds
    popw %bp
    movl %eax, %edx             # a double word result in DX:AX (a word one in AX)
    shrl $16, %edx
    lretw $\argumentBytes
    .size \name, . - \name
    .code16gcc
    .popsection
.endm

# FAR_CALL name, module, ordinal, kinds: the cdecl function `name`, which calls the procedure
# `ordinal` of `module` far with its arguments (kinds FIRST FIRST, as the C++ declaration lists
# them) and returns DX:AX as one double word in EAX. The procedure's address is the far pointer
# __imp_<module>_<ordinal> in the data segment, which the NE loader fills in (an imported
# ordinal). Windows keeps SI, DI, BP and DS; the thunk keeps the whole of ESI, EDI, EBX and EBP
# besides, and gives ES back the value of DS, on which the compiler's string instructions rely.
.macro FAR_CALL name, module, ordinal, kinds
    .pushsection .data.__imp_\module\()_\ordinal, "aw", @progbits
    .globl __imp_\module\()_\ordinal
    .balign 2
__imp_\module\()_\ordinal:
    .long 0
    .popsection
    .pushsection .text.\name, "ax", @progbits
    .code16
    .globl \name
    .type \name, @function
\name:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    WIN16_PUSH_CDECL_ARGUMENTS 8, \kinds
    lcallw *__imp_\module\()_\ordinal
    WIN16_RETURN_FROM_CALL
    .size \name, . - \name
    .code16gcc
    .popsection
.endm

# FAR_CALL_POINTER name, kinds: the cdecl function `name`, whose first argument is the far
# address of a procedure (as GetProcAddress gives it), which it calls with the other arguments
# (kinds, first first), as FAR_CALL does.
.macro FAR_CALL_POINTER name, kinds
    .pushsection .text.\name, "ax", @progbits
    .code16
    .globl \name
    .type \name, @function
\name:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    WIN16_PUSH_CDECL_ARGUMENTS 12, \kinds
    lcallw *8(%ebp)
    WIN16_RETURN_FROM_CALL
    .size \name, . - \name
    .code16gcc
    .popsection
.endm

# Pushes the cdecl arguments from offset `first` of EBP on as Pascal arguments, first first.
.macro WIN16_PUSH_CDECL_ARGUMENTS first, kinds
    .set win16_offset, \first
    .irpc kind, \kinds
        .ifc \kind, w
            pushw win16_offset(%ebp)
        .endif
        .ifc \kind, s
            pushw win16_offset(%ebp)
        .endif
        .ifc \kind, l
            pushl win16_offset(%ebp)
        .endif
        .ifc \kind, p
            pushw %ds
            pushw win16_offset(%ebp)
        .endif
        .set win16_offset, win16_offset + 4
    .endr
.endm

# After the callee has taken its arguments off: the kept registers back, ES = DS, and DX:AX as
# one double word in EAX.
.macro WIN16_RETURN_FROM_CALL
    movzwl %sp, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    pushw %ds
    popw %es
    shll $16, %edx
    movzwl %ax, %eax
    orl %edx, %eax
    retl
.endm
