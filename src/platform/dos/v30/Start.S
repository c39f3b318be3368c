# Start-up of the V30 build of HUEZA.COM: checks the memory block, shrinks it so child programs
# get the rest, clears the BSS, runs the constructors and the program. 8086 instructions only.
        .code16
        .arch   i8086
        .include "Dos.inc"
        .section .text.start, "ax"
        .globl  _start
_start:
        check_memory

        cli
        movw    $__stack_top, %sp
        sti
        shrink_and_clear_bss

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

        refuse_memory

        .section .note.GNU-stack, "", @progbits
