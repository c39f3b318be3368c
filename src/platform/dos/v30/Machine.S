# What DosConsole.cpp needs of the machine itself, for the V30 build: raising an interrupt with a
# register record, far memory, a port, and the handlers the console hooks for the run. Called with
# the MSP430 convention the translator keeps (arguments BX SI AX CX, result BX; R10 in DI and
# the memory words of R4-R9 kept). Tiny model: CS = DS = SS.
        .code16
        .arch   i186
        .include "Dos.inc"

        .section .text.hueza_own_segment, "ax"
        .globl  hueza_own_segment
hueza_own_segment:
        movw    %cs, %bx
        ret

# uint8_t hueza_far_byte(uint16_t segment, uint16_t offset)
        .section .text.hueza_far_byte, "ax"
        .globl  hueza_far_byte
hueza_far_byte:
        pushw   %es
        movw    %bx, %es
        movb    %es:(%si), %bl
        movb    $0, %bh
        popw    %es
        ret

# void hueza_far_store(uint16_t segment, uint16_t offset, uint8_t value)
        .section .text.hueza_far_store, "ax"
        .globl  hueza_far_store
hueza_far_store:
        pushw   %es
        movw    %bx, %es
        movb    %al, %es:(%si)
        popw    %es
        ret

# void hueza_far_fill(uint16_t segment, uint16_t count, uint16_t value): words from offset 0
        .section .text.hueza_far_fill, "ax"
        .globl  hueza_far_fill
hueza_far_fill:
        pushw   %es
        pushw   %di
        movw    %bx, %es
        movw    %si, %cx
        xorw    %di, %di
        cld
        rep stosw
        popw    %di
        popw    %es
        ret

# void hueza_out_port(uint16_t port, uint8_t value)
        .section .text.hueza_out_port, "ax"
        .globl  hueza_out_port
hueza_out_port:
        movw    %bx, %dx
        movw    %si, %ax
        outb    %al, %dx
        ret

# void hueza_interrupt(uint32_t number, DosRegisters* regs): the number in BX (SI its high
# half), the record in AX: ax bx cx dx si di ds es flags, 16 bits each.
        .section .text.hueza_interrupt, "ax"
        .globl  hueza_interrupt
hueza_interrupt:
        pushw   %di
        pushw   %ds
        pushw   %es
        movb    %bl, raise+1            # patch the INT number (CS = DS)
        jmp     1f                      # a jump flushes the prefetch queue
1:      movw    %ax, %bx
        load_record
raise:  int     $0x21
        store_record
        popw    %es
        popw    %ds
        popw    %di
        ret

# INT 24h: a critical error fails the call where DOS allows that, so the program sees an error
# number; else it is ignored where allowed (the save's read-back then finds the lost write).
# Where DOS allows only retry or abort, the user's keys go back before DOS ends the program;
# the C++ code called for that uses R4-R9's words, which the interrupted code still needs.
        .section .text.hueza_critical_error, "ax"
        .globl  hueza_critical_error
hueza_critical_error:
        fail_or_ignore
        pusha
        pushw   %ds
        pushw   %es
        pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        pushw   __msp_r4
        pushw   __msp_r5
        pushw   __msp_r6
        pushw   __msp_r7
        pushw   __msp_r8
        pushw   __msp_r9
        pushw   __msp_tmp
        cld
        call    hueza_dos_critical_abort
        popw    __msp_tmp
        popw    __msp_r9
        popw    __msp_r8
        popw    __msp_r7
        popw    __msp_r6
        popw    __msp_r5
        popw    __msp_r4
        popw    %es
        popw    %ds
        popa
        movb    $2, %al
        iret

# INT 23h, as in the 386 build (Interrupt.S): the program's own exit puts the keys back.
        .section .text.hueza_break, "ax"
        .globl  hueza_break
hueza_break:
        break_check
        cld
        call    hueza_dos_stop

# The run-time's two dead ends: a pure virtual call and string_view's range check.
        .section .text.__cxa_pure_virtual, "ax"
        .globl  __cxa_pure_virtual, _ZSt24__throw_out_of_range_fmtPKcz
__cxa_pure_virtual:
_ZSt24__throw_out_of_range_fmtPKcz:
        jmp     hueza_dos_abort

        .section .note.GNU-stack, "", @progbits
