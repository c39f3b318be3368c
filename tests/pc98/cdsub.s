# A stand-in companion that changes the current directory to SUB, as a companion may: DOS keeps
# it for the whole system after the child ends. It leaves C:\CDSUB.TXT, which tells the test it has run.
.code16
.section .text
.globl _start
_start:
    mov     $0x3B, %ah              # change directory
    mov     $sub, %dx
    int     $0x21
    mov     $0x3C, %ah              # the marker
    xor     %cx, %cx
    mov     $report, %dx
    int     $0x21
    jc      1f
    mov     %ax, %bx
    mov     $0x3E, %ah
    int     $0x21
1:  mov     $0x4C00, %ax
    int     $0x21

sub:    .asciz "SUB"
report: .asciz "C:\\CDSUB.TXT"

.section .note.GNU-stack,"",@progbits
