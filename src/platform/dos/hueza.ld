/* HUEZA.COM: one 64 KB segment, loaded at 100h after the PSP; code, data, BSS, then the stack. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* __stack_size comes from the link command (cmake/HuezaCom.cmake). */

SECTIONS
{
    . = 0x100;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
    }
    __bss_size = __bss_end - __bss_start;
    __stack_top = __bss_end + __stack_size;
    __memory_paragraphs = (__stack_top + 15) / 16;

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.got .got.plt) }
}

/* A 16-bit SS with ESP = 10000h keeps the high half of ESP at 1 after a push. */
ASSERT(__stack_top <= 0xFFF0, "HUEZA.COM: the stack top is above FFF0h")
ASSERT(__stack_top <= 0x10000, "HUEZA.COM: image, BSS and the stack do not fit in 64 KB")
