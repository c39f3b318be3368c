# The routines clang's MSP430 code calls, for the 8086 the translator (tools/msp430to86.py)
# maps it onto. Arguments R12 R13 R14 R15 are BX SI DI CX, results BX (low) and SI (high);
# R11-R15 (AX BX SI DI CX), DX, BP and the flags are free to change, the memory words of R4-R10
# are kept. Tiny model: DS = ES = SS, so the string instructions work on near pointers.
        .code16
        .arch   i186

        .section .bss.msp, "aw", @nobits
        .globl  __msp_r4, __msp_r5, __msp_r6, __msp_r7, __msp_r8, __msp_r9, __msp_r10, __msp_tmp
        .p2align 1
__msp_r4:  .skip 2
__msp_r5:  .skip 2
__msp_r6:  .skip 2
__msp_r7:  .skip 2
__msp_r8:  .skip 2
__msp_r9:  .skip 2
__msp_r10: .skip 2
__msp_tmp: .skip 2

# 16 x 16 -> 16
        .section .text.__mspabi_mpyi, "ax"
        .globl  __mspabi_mpyi
__mspabi_mpyi:
        movw    %bx, %ax
        mulw    %si
        movw    %ax, %bx
        ret

# 32 x 32 -> 32: BX:SI times DI:CX
        .section .text.__mspabi_mpyl, "ax"
        .globl  __mspabi_mpyl
__mspabi_mpyl:
        movw    %bx, %ax
        mulw    %cx                     # low a x high b
        movw    %ax, %bp
        movw    %si, %ax
        mulw    %di                     # high a x low b
        addw    %ax, %bp
        movw    %bx, %ax
        mulw    %di                     # low a x low b
        addw    %bp, %dx
        movw    %ax, %bx
        movw    %dx, %si
        ret

# Unsigned 16-bit division; by zero the quotient is FFFFh and the remainder the dividend, as a
# shift-and-subtract loop gives, instead of the 8086's divide trap.
        .section .text.__mspabi_divu, "ax"
        .globl  __mspabi_divu, __mspabi_remu
__mspabi_divu:
        call    divide_unsigned
        movw    %ax, %bx
        ret
__mspabi_remu:
        call    divide_unsigned
        movw    %dx, %bx
        ret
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

# Signed 16-bit division, truncating; -32768 / -1 wraps to -32768 instead of trapping.
        .section .text.__mspabi_divi, "ax"
        .globl  __mspabi_divi, __mspabi_remi
__mspabi_divi:
        call    divide_signed
        movw    %ax, %bx
        ret
__mspabi_remi:
        call    divide_signed
        movw    %dx, %bx
        ret
divide_signed:
        movw    %bx, %ax
        cmpw    $-1, %si
        je      1f
        testw   %si, %si
        jz      2f
        cwd
        idivw   %si
        ret
1:      negw    %ax
        xorw    %dx, %dx
        ret
2:      movw    %bx, %dx
        movw    $0xFFFF, %ax
        ret

# Unsigned 32-bit division BX:SI / DI:CX by shift and subtract: quotient in BX:SI,
# remainder in DX:BP. The remainder stays below the divisor, so its shift never carries out.
        .section .text.__mspabi_divul, "ax"
        .globl  __mspabi_divul, __mspabi_remul
__mspabi_divul:
        call    divide_long
        ret
__mspabi_remul:
        call    divide_long
        movw    %dx, %bx
        movw    %bp, %si
        ret
divide_long:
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
        movw    %si, %ax
        xorw    %cx, %ax                # the quotient's sign
        pushw   %ax
        call    divide_long_magnitudes
        popw    %ax
        testw   %ax, %ax
        jns     1f
        call    negate_bx_si
1:      ret
__mspabi_remli:
        pushw   %si                     # the remainder takes the dividend's sign
        call    divide_long_magnitudes
        movw    %dx, %bx
        movw    %bp, %si
        popw    %ax
        testw   %ax, %ax
        jns     1f
        call    negate_bx_si
1:      ret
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

# 32-bit shifts of BX:SI by the count in DI.
        .section .text.__mspabi_slll, "ax"
        .globl  __mspabi_slll, __mspabi_srll, __mspabi_sral
__mspabi_slll:
        movw    %di, %cx
        andw    $31, %cx
        jz      2f
1:      shlw    $1, %bx
        rclw    $1, %si
        loop    1b
2:      ret
__mspabi_srll:
        movw    %di, %cx
        andw    $31, %cx
        jz      2f
1:      shrw    $1, %si
        rcrw    $1, %bx
        loop    1b
2:      ret
__mspabi_sral:
        movw    %di, %cx
        andw    $31, %cx
        jz      2f
1:      sarw    $1, %si
        rcrw    $1, %bx
        loop    1b
2:      ret

# void* memcpy(void* to, const void* from, size_t n)
        .section .text.memcpy, "ax"
        .globl  memcpy
memcpy:
        movw    %di, %cx
        movw    %bx, %di
        cld
        rep movsb
        ret

# void* memmove(void* to, const void* from, size_t n)
        .section .text.memmove, "ax"
        .globl  memmove
memmove:
        movw    %di, %cx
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
        ret
1:      cld
        rep movsb
        ret

# void* memset(void* to, int value, size_t n)
        .section .text.memset, "ax"
        .globl  memset
memset:
        movw    %di, %cx
        movw    %bx, %di
        movw    %si, %ax
        cld
        rep stosb
        ret

# int memcmp(const void* a, const void* b, size_t n)
        .section .text.memcmp, "ax"
        .globl  memcmp
memcmp:
        movw    %di, %cx
        movw    %bx, %di                # a at ES:DI, b at DS:SI
        xorw    %bx, %bx
        jcxz    2f
        cld
        repe cmpsb                      # flags of b - a
        je      2f
        movw    $1, %bx
        jb      2f                      # b below a: a is greater
        movw    $-1, %bx
2:      ret

# const void* memchr(const void* s, int c, size_t n)
        .section .text.memchr, "ax"
        .globl  memchr
memchr:
        movw    %di, %cx
        movw    %bx, %di
        movw    %si, %ax
        xorw    %bx, %bx
        jcxz    1f
        cld
        repne scasb
        jne     1f
        leaw    -1(%di), %bx
1:      ret

# size_t strlen(const char* s)
        .section .text.strlen, "ax"
        .globl  strlen
strlen:
        movw    %bx, %di
        xorb    %al, %al
        movw    $-1, %cx
        cld
        repne scasb
        subw    %bx, %di
        decw    %di
        movw    %di, %bx
        ret

        .section .note.GNU-stack, "", @progbits
