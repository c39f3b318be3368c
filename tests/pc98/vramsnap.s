# Keeps the text screen as the PC-98 holds it at the moment a program waits for a key, for a
# test to look at after that program has ended (it may clear the screen on its way out).
#   VRAMSNAP      the first run stays resident: at every INT 21h key read without echo (07h,
#                 08h) it copies the 2000 character words of A000h and the 2000 attribute words
#                 of A200h; a second run writes the last copy to VRAM.BIN.
.code16
.section .text
.globl _start
_start:
    jmp     main

old21:  .long 0
snap:                               # INT 21h: copy the screen before each key read
    cmp     $0xFE5B, %ax            # "are you there?": answer, with the copy's segment in ES
    jne     1f
    mov     $0x5BFE, %ax
    push    %cs
    pop     %es
    iret
1:  cmp     $0x07, %ah
    je      2f
    cmp     $0x08, %ah
    jne     3f
2:  pushw   %ds
    pushw   %es
    push    %si
    push    %di
    push    %cx
    cld
    push    %cs
    pop     %es
    mov     $buffer, %di
    mov     $0xA000, %si
    mov     %si, %ds
    xor     %si, %si
    mov     $2000, %cx
    rep movsw
    mov     $0xA200, %si
    mov     %si, %ds
    xor     %si, %si
    mov     $2000, %cx
    rep movsw
    pop     %cx
    pop     %di
    pop     %si
    popw    %es
    popw    %ds
3:  ljmp    *%cs:old21

main:
    mov     $0xFE5B, %ax
    int     $0x21
    cmp     $0x5BFE, %ax
    je      write
    mov     $0x3521, %ax            # install
    int     $0x21
    mov     %bx, old21
    mov     %es, old21+2
    mov     $0x2521, %ax
    mov     $snap, %dx
    int     $0x21
    mov     $0x3100, %ax            # stay, up to the end of the buffer
    mov     $((buffer - _start + 0x100 + 8000 + 15) / 16), %dx
    int     $0x21

write:                              # ES: the resident copy
    mov     %es, %bp
    mov     $0x3C, %ah
    xor     %cx, %cx
    mov     $name, %dx
    int     $0x21
    jc      4f
    mov     %ax, %bx
    push    %ds
    mov     %bp, %ds
    mov     $0x40, %ah
    mov     $8000, %cx
    mov     $buffer, %dx
    int     $0x21
    pop     %ds
    mov     $0x3E, %ah
    int     $0x21
    mov     $0x4C00, %ax
    int     $0x21
4:  mov     $0x4C01, %ax
    int     $0x21

name:   .asciz "VRAM.BIN"
    .balign 2
buffer:                             # 8000 bytes, resident only (not in the file)

.section .note.GNU-stack,"",@progbits
