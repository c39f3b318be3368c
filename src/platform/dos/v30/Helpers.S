# The routines clang's MSP430 code calls, for the 8086 the translator (tools/msp430to86.py)
# maps it onto. Arguments R12 R13 R14 R15 are BX SI AX CX, results BX, then SI, AX, CX for the
# wider ones; R11-R15 (its memory word, BX SI AX CX), DX, BP and the flags are free to change,
# R10 (DI) and the memory words of R4-R9 are kept. Tiny model: DS = ES = SS, so the string
# instructions work on near pointers.
        .code16
        .arch   i186

        .section .bss.msp, "aw", @nobits
        .globl  __msp_r4, __msp_r5, __msp_r6, __msp_r7, __msp_r8, __msp_r9, __msp_r11, __msp_tmp
        .p2align 1
__msp_r4:  .skip 2
__msp_r5:  .skip 2
__msp_r6:  .skip 2
__msp_r7:  .skip 2
__msp_r8:  .skip 2
__msp_r9:  .skip 2
__msp_r11: .skip 2
__msp_tmp: .skip 2

# 16 x 16 -> 16
        .section .text.__mspabi_mpyi, "ax"
        .globl  __mspabi_mpyi
__mspabi_mpyi:
        movw    %bx, %ax
        mulw    %si
        movw    %ax, %bx
        ret

# 32 x 32 -> 32: BX:SI times AX:CX
        .section .text.__mspabi_mpyl, "ax"
        .globl  __mspabi_mpyl
__mspabi_mpyl:
        movw    %ax, %bp                # low b
        movw    %bx, %ax
        mulw    %cx                     # low a x high b
        movw    %ax, %cx
        movw    %si, %ax
        mulw    %bp                     # high a x low b
        addw    %ax, %cx
        movw    %bx, %ax
        mulw    %bp                     # low a x low b
        addw    %cx, %dx
        movw    %ax, %bx
        movw    %dx, %si
        ret

# 64 x 64 -> 64: R8 R9 R10 R11 (__msp_r8, __msp_r9, DI, __msp_r11) times BX SI AX CX, the
# partial products whose word lands below bit 64; the result in BX SI AX CX.
        .section .text.__mspabi_mpyll, "ax"
        .globl  __mspabi_mpyll
__mspabi_mpyll:
        pushw   %di
        subw    $18, %sp
        movw    %sp, %bp                # a at 0, b at 8, the lowest result word at 16
        movw    __msp_r8, %dx
        movw    %dx, 0(%bp)
        movw    __msp_r9, %dx
        movw    %dx, 2(%bp)
        movw    %di, 4(%bp)
        movw    __msp_r11, %dx
        movw    %dx, 6(%bp)
        movw    %bx, 8(%bp)
        movw    %si, 10(%bp)
        movw    %ax, 12(%bp)
        movw    %cx, 14(%bp)
        movw    0(%bp), %ax             # a0 b0
        mulw    8(%bp)
        movw    %ax, 16(%bp)
        movw    %dx, %bx                # words 1, 2, 3 in BX, SI, DI
        xorw    %si, %si
        xorw    %di, %di
        movw    0(%bp), %ax             # a0 b1
        mulw    10(%bp)
        addw    %ax, %bx
        adcw    %dx, %si
        adcw    $0, %di
        movw    2(%bp), %ax             # a1 b0
        mulw    8(%bp)
        addw    %ax, %bx
        adcw    %dx, %si
        adcw    $0, %di
        movw    0(%bp), %ax             # a0 b2
        mulw    12(%bp)
        addw    %ax, %si
        adcw    %dx, %di
        movw    2(%bp), %ax             # a1 b1
        mulw    10(%bp)
        addw    %ax, %si
        adcw    %dx, %di
        movw    4(%bp), %ax             # a2 b0
        mulw    8(%bp)
        addw    %ax, %si
        adcw    %dx, %di
        movw    0(%bp), %ax             # a0 b3, a1 b2, a2 b1, a3 b0: low words only
        mulw    14(%bp)
        addw    %ax, %di
        movw    2(%bp), %ax
        mulw    12(%bp)
        addw    %ax, %di
        movw    4(%bp), %ax
        mulw    10(%bp)
        addw    %ax, %di
        movw    6(%bp), %ax
        mulw    8(%bp)
        addw    %ax, %di
        movw    %di, %cx
        movw    %si, %ax
        movw    %bx, %si
        movw    16(%bp), %bx
        addw    $18, %sp
        popw    %di
        ret

# 16-bit division BX / SI: the quotient and the remainder entries over one routine that leaves
# them in AX and DX.
.macro  divide_entries quotient, remainder, routine
        .globl  \quotient, \remainder
\quotient:
        call    \routine
        movw    %ax, %bx
        ret
\remainder:
        call    \routine
        movw    %dx, %bx
        ret
.endm

# Unsigned; by zero the quotient is FFFFh and the remainder the dividend, as a shift-and-subtract
# loop gives, instead of the 8086's divide trap. Signed, truncating: -32768 / -1 wraps to -32768
# instead of trapping, and by zero the same as unsigned.
        .section .text.__mspabi_divu, "ax"
        divide_entries __mspabi_divu, __mspabi_remu, divide_unsigned
divide_unsigned:
        movw    %bx, %ax
        xorw    %dx, %dx
        testw   %si, %si
        jz      1f
        divw    %si
        ret
1:      movw    %bx, %dx
        movw    $0xFFFF, %ax
        ret
        .section .text.__mspabi_divi, "ax"  # its own: the linker drops it when nothing divides signed
        divide_entries __mspabi_divi, __mspabi_remi, divide_signed
divide_signed:
        testw   %si, %si
        jz      divide_unsigned
        movw    %bx, %ax
        cmpw    $-1, %si
        je      1f
        cwd
        idivw   %si
        ret
1:      negw    %ax
        xorw    %dx, %dx
        ret

# Unsigned 32-bit division BX:SI / AX:CX by shift and subtract: quotient in BX:SI,
# remainder in DX:BP. The remainder stays below the divisor, so its shift never carries out.
        .section .text.__mspabi_divul, "ax"
        .globl  __mspabi_divul, __mspabi_remul
__mspabi_divul:
        pushw   %di
        movw    %ax, %di
        call    divide_long
        popw    %di
        ret
__mspabi_remul:
        pushw   %di
        movw    %ax, %di
        call    divide_long
        movw    %dx, %bx
        movw    %bp, %si
        popw    %di
        ret
divide_long:                            # the divisor in DI:CX
        xorw    %dx, %dx
        xorw    %bp, %bp
        movw    $32, %ax
1:      shlw    $1, %bx                 # the dividend's top bit into the remainder
        rclw    $1, %si
        rclw    $1, %dx
        rclw    $1, %bp
        cmpw    %cx, %bp
        jb      3f
        ja      2f
        cmpw    %di, %dx
        jb      3f
2:      subw    %di, %dx
        sbbw    %cx, %bp
        incw    %bx                     # this quotient bit is 1
3:      decw    %ax
        jnz     1b
        ret

# Signed 32-bit division, truncating, through the unsigned one.
        .section .text.__mspabi_divli, "ax"
        .globl  __mspabi_divli, __mspabi_remli
__mspabi_divli:
        pushw   %di
        movw    %ax, %di
        movw    %si, %ax
        xorw    %cx, %ax                # the quotient's sign
        pushw   %ax
        call    divide_long_magnitudes
        jmp     signed_result
__mspabi_remli:
        pushw   %di
        movw    %ax, %di
        pushw   %si                     # the remainder takes the dividend's sign
        call    divide_long_magnitudes
        movw    %dx, %bx
        movw    %bp, %si
signed_result:                          # the sign's word, then DI, on the stack
        popw    %ax
        testw   %ax, %ax
        jns     1f
        call    negate_bx_si
1:      popw    %di
        ret
divide_long_magnitudes:
        testw   %si, %si
        jns     1f
        call    negate_bx_si
1:      testw   %cx, %cx
        jns     2f
        negw    %cx
        negw    %di
        sbbw    $0, %cx
2:      jmp     divide_long
negate_bx_si:
        negw    %si
        negw    %bx
        sbbw    $0, %si
        ret

# 32-bit shifts of BX:SI by the count in AX: each step shifts one half and passes the bit on
# through the carry into the other.
.macro  shift_long name, first, second
\name:
        movw    %ax, %cx
        andw    $31, %cx
        jz      2f
1:      \first
        \second
        loop    1b
2:      ret
.endm
        .section .text.__mspabi_slll, "ax"
        .globl  __mspabi_slll, __mspabi_srll, __mspabi_sral
        shift_long __mspabi_slll, "shlw $1, %bx", "rclw $1, %si"
        shift_long __mspabi_srll, "shrw $1, %si", "rcrw $1, %bx"
        shift_long __mspabi_sral, "sarw $1, %si", "rcrw $1, %bx"

# void* memcpy(void* to, const void* from, size_t n)
        .section .text.memcpy, "ax"
        .globl  memcpy
memcpy:
        pushw   %di
        movw    %ax, %cx
        movw    %bx, %di
        cld
        rep movsb
        popw    %di
        ret

# void* memmove(void* to, const void* from, size_t n)
        .section .text.memmove, "ax"
        .globl  memmove
memmove:
        pushw   %di
        movw    %ax, %cx
        movw    %bx, %di
        cmpw    %si, %di
        jbe     1f                      # to below from: forwards is safe
        movw    %si, %ax
        addw    %cx, %ax
        cmpw    %ax, %di
        jae     1f                      # no overlap
        addw    %cx, %si
        addw    %cx, %di
        decw    %si
        decw    %di
        std
        rep movsb
        cld
        popw    %di
        ret
1:      cld
        rep movsb
        popw    %di
        ret

# void* memset(void* to, int value, size_t n)
        .section .text.memset, "ax"
        .globl  memset
memset:
        pushw   %di
        movw    %ax, %cx
        movw    %bx, %di
        movw    %si, %ax
        cld
        rep stosb
        popw    %di
        ret

# int memcmp(const void* a, const void* b, size_t n)
        .section .text.memcmp, "ax"
        .globl  memcmp
memcmp:
        pushw   %di
        movw    %ax, %cx
        movw    %bx, %di                # a at ES:DI, b at DS:SI
        xorw    %bx, %bx
        jcxz    2f
        cld
        repe cmpsb                      # flags of b - a
        je      2f
        movw    $1, %bx
        jb      2f                      # b below a: a is greater
        movw    $-1, %bx
2:      popw    %di
        ret

# const void* memchr(const void* s, int c, size_t n)
        .section .text.memchr, "ax"
        .globl  memchr
memchr:
        pushw   %di
        movw    %ax, %cx
        movw    %bx, %di
        movw    %si, %ax
        xorw    %bx, %bx
        jcxz    1f
        cld
        repne scasb
        jne     1f
        leaw    -1(%di), %bx
1:      popw    %di
        ret

# size_t strlen(const char* s)
        .section .text.strlen, "ax"
        .globl  strlen
strlen:
        pushw   %di
        movw    %bx, %di
        xorb    %al, %al
        movw    $-1, %cx
        cld
        repne scasb
        subw    %bx, %di
        decw    %di
        movw    %di, %bx
        popw    %di
        ret

        .section .note.GNU-stack, "", @progbits
