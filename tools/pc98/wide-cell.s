# How DOSBox-X draws a one-byte character written over the right half of a two-byte one.
# Row 20 as HUEZA's key guide does it, through the DOS console: a frame side, full-width
# spaces, then "Inc" from column 7. Rows 21-23 written straight into text VRAM at columns 6-7:
# the full-width space's left half and "I"; a plain space and "I"; both halves and "X" after.
# Rows 20-23 of A000h are left in C:\CELLS.BIN; then it waits for a key.
.code16
.section .text
.globl _start
_start:
    mov     $guide1, %dx
    call    puts
    mov     $35, %cx
1:  push    %cx
    mov     $fullwidth, %dx
    call    puts
    pop     %cx
    loop    1b
    mov     $guide2, %dx
    call    puts
    mov     $0xA000, %ax
    mov     %ax, %es
    movw    $0x2101, %es:(20*160+5*2)
    movw    $0x0049, %es:(20*160+6*2)
    movw    $0x0020, %es:(21*160+5*2)
    movw    $0x0049, %es:(21*160+6*2)
    movw    $0x2101, %es:(22*160+5*2)
    movw    $0x2181, %es:(22*160+6*2)
    movw    $0x0058, %es:(22*160+7*2)
    mov     $0xA200, %ax
    mov     %ax, %es
    mov     $0xE1, %al
    mov     %al, %es:(20*160+5*2)
    mov     %al, %es:(20*160+6*2)
    mov     %al, %es:(21*160+5*2)
    mov     %al, %es:(21*160+6*2)
    mov     %al, %es:(22*160+5*2)
    mov     %al, %es:(22*160+6*2)
    mov     %al, %es:(22*160+7*2)
    mov     $0x3C, %ah
    xor     %cx, %cx
    mov     $name, %dx
    int     $0x21
    mov     %ax, %bx
    push    %ds
    mov     $0xA000, %ax
    mov     %ax, %ds
    mov     $0x40, %ah
    mov     $640, %cx
    mov     $(19*160), %dx
    int     $0x21
    pop     %ds
    mov     $0x3E, %ah
    int     $0x21
    mov     $0x07, %ah
    int     $0x21
    mov     $0x4C00, %ax
    int     $0x21
puts:
    mov     $0x09, %ah
    int     $0x21
    ret

guide1:     .ascii "\x1b[2J\x1b[20;4H\x86\xA4$"
fullwidth:  .ascii "\x81\x40$"
guide2:     .ascii "\x86\xA4\x1b[20;7HInc  : [x]\x1b[24;1H$"
name:       .asciz "C:\\CELLS.BIN"

.section .note.GNU-stack,"",@progbits
