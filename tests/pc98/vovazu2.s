# A stand-in for the companion customiser, for the PC-98 runs: it takes the target's directory
# from its command line, sets Information 1 (file offset 3396) of DIR\QK98.COM to 3, and then
# leaves its command tail in C:\VOVAZU2.TXT, which also tells the test that it has run.
.code16
.section .text
.globl _start
_start:
    mov     $0x81, %si
    mov     $path, %di
1:  lodsb                           # skip the blanks before the directory
    cmp     $' ', %al
    je      1b
    cmp     $'\t', %al
    je      1b
2:  cmp     $' ', %al               # copy it up to a blank or the CR
    jbe     3f
    stosb
    lodsb
    jmp     2b
3:  mov     $name, %si              # then \QK98.COM and the zero
4:  lodsb
    stosb
    test    %al, %al
    jnz     4b

    mov     $0x3D02, %ax            # open read-write
    mov     $path, %dx
    int     $0x21
    jc      5f
    mov     %ax, %bx
    mov     $0x4200, %ax            # to offset 3396
    xor     %cx, %cx
    mov     $3396, %dx
    int     $0x21
    mov     $0x40, %ah
    mov     $1, %cx
    mov     $value, %dx
    int     $0x21
    mov     $0x3E, %ah
    int     $0x21

5:  mov     $0x3C, %ah              # the tail, for the test to read
    xor     %cx, %cx
    mov     $report, %dx
    int     $0x21
    jc      6f
    mov     %ax, %bx
    mov     $0x40, %ah
    xor     %cx, %cx
    mov     0x80, %cl
    mov     $0x81, %dx
    int     $0x21
    mov     $0x3E, %ah
    int     $0x21
6:  mov     $0x4C00, %ax
    int     $0x21

value:  .byte 3
name:   .asciz "\\QK98.COM"
report: .asciz "C:\\VOVAZU2.TXT"
path:   .space 140

.section .note.GNU-stack,"",@progbits
