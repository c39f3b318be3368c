# Start-up of HUEZA.COM: checks the processor and the memory block, shrinks the block so
# child programs get the rest, clears the BSS, runs the constructors and the program.
# Until the 386 check has passed, only 8086 instructions are used.
        .code16
        .include "Dos.inc"
        .section .text.start, "ax"
        .globl  _start
_start:
        pushf
        popw    %bx                     # the flags as DOS left them
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax            # bits 12-15 stuck at 1: 8086 or V30
        je      no386
        movw    %bx, %ax
        orw     $0x7000, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        testw   $0x7000, %ax            # bits 12-14 stuck at 0: 286 in real mode
        jz      no386
        pushw   %bx
        popf

        check_memory

        xorl    %eax, %eax
        xorl    %ebx, %ebx
        xorl    %ecx, %ecx
        xorl    %edx, %edx
        xorl    %esi, %esi
        xorl    %edi, %edi
        xorl    %ebp, %ebp
        cli
        movl    $__stack_top, %esp      # below 10000h: a 16-bit SS never carries into the high half
        sti
        shrink_and_clear_bss

        movw    $__init_array_start, %si
1:      cmpw    $__init_array_end, %si
        jae     2f
        movl    (%si), %eax
        calll   *%eax
        addw    $4, %si
        jmp     1b
2:      calll   hueza_dos_main
        movb    $0x4C, %ah              # not reached: the program ends through its console
        int     $0x21

no386:  movw    $cpu_message, %dx
        jmp     refuse
        .section .rodata.start, "a"
cpu_message:
        .ascii  "HUEZA needs an 80386 or later CPU; this one is an 8086, V30 or 80286.\r\n$"
        .section .text.start, "ax"
        refuse_memory

        .section .note.GNU-stack, "", @progbits
