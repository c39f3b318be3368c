# Writes the text screen as it is now to SCREEN.BIN: the 2000 character words of A000h, then the
# 2000 attribute words of A200h. For what a DOS command left on the screen, such as TYPE.
.code16
.section .text
.globl _start
_start:
    mov     $0x3C, %ah
    xor     %cx, %cx
    mov     $name, %dx
    int     $0x21
    jc      2f
    mov     %ax, %bx
    mov     $0xA000, %si
    call    1f
    mov     $0xA200, %si
    call    1f
    mov     $0x3E, %ah
    int     $0x21
    mov     $0x4C00, %ax
    int     $0x21
1:  push    %ds                     # 4000 bytes from SI:0000 to the file in BX
    mov     %si, %ds
    xor     %dx, %dx
    mov     $4000, %cx
    mov     $0x40, %ah
    int     $0x21
    pop     %ds
    ret
2:  mov     $0x4C01, %ax
    int     $0x21

name:   .asciz "SCREEN.BIN"

.section .note.GNU-stack,"",@progbits
