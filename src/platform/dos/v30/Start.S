# Start-up of the V30 build of HUEZA.COM: checks the memory block, shrinks it so child programs
# get the rest, clears the BSS, runs the constructors and the program. 8086 instructions only.
        .code16
        .arch   i8086
        .section .text.start, "ax"
        .globl  _start
_start:
        movw    %cs, %ax                # the block must hold image, BSS and stack
        movw    %ds:2, %dx              # PSP: the segment after the block
        subw    %ax, %dx
        cmpw    $__memory_paragraphs, %dx
        jb      nomemory

        cli
        movw    $__stack_top, %sp
        sti
        movw    $__memory_paragraphs, %bx
        movb    $0x4A, %ah              # ES = PSP
        int     $0x21

        cld
        movw    $__bss_start, %di
        movw    $__bss_size, %cx
        xorb    %al, %al
        rep stosb

        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        pushw   %si                     # SI is R13, which a constructor may change
        call    *(%si)
        popw    %si
        addw    $2, %si
        jmp     1b
2:      call    hueza_dos_main
        movb    $0x4C, %ah              # not reached: the program ends through its console
        int     $0x21

nomemory:
        movw    $memory_message, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

        .section .rodata.start, "a"
memory_message:
        .ascii  "HUEZA: not enough memory.\r\n$"

        .section .note.GNU-stack, "", @progbits
