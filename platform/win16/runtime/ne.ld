/* A 16-bit Windows module of two segments: the code (segment 1) and the automatic data segment
   (segment 2, DGROUP), each linked at offset 0 of its own segment, so every address the
   compiler forms is an offset in the segment that CS or DS names. The NE writer takes the two
   as flat binaries (objcopy) and the symbols' values from the ELF file (nm); the zeroed data,
   the module's own stack last, follow the initialised data in memory only. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(ne_entry)
SECTIONS
{
    .text 0 : AT(0) {
        /* No code at offset 0, so that no procedure's address is a null pointer. */
        . = 0x10;
        KEEP(*(.text.entry .text.entry.*))
        *(.text .text.*)
    }
    .data 0 : AT(0x10000) {
        /* The first 16 bytes of an automatic data segment belong to Windows (the local heap's
           and the stack's bounds); they also keep every object's address from being null. */
        LONG(0) LONG(0) LONG(0) LONG(0)
        *(.rodata .rodata.*)
        *(.data .data.*)
        __init_array_start = .;
        KEEP(*(.init_array .init_array.*))
        __init_array_end = .;
        . = ALIGN(2);
    }
    .bss . (NOLOAD) : AT(0x20000) {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        KEEP(*(.win16stack))
        __bss_end = .;
    }
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.fini_array*) *(.dtors*) }
}
ASSERT(__init_array_start == __init_array_end, "a 16-bit module has no constructors to run")
ASSERT(__bss_end <= 0xC000, "the data segment leaves too little room for the local heap and stack")
ASSERT(SIZEOF(.text) <= 0x10000, "the code does not fit one segment")
