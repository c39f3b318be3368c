# Raising a software interrupt with every register from a record, and the two handlers the
# console hooks for the run. Tiny model: CS = DS = SS, every offset below 10000h.
        .code16
        .include "Dos.inc"

# void hueza_interrupt(uint32_t number, DosRegisters* regs)
# The record: ax bx cx dx si di ds es flags, 16 bits each.
        .section .text.hueza_interrupt, "ax"
        .globl  hueza_interrupt
hueza_interrupt:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        pushw   %ds
        pushw   %es
        movl    %esp, %ebp
        movb    24(%ebp), %al
        movb    %al, raise+1            # patch the INT number (CS = DS)
        jmp     1f                      # a jump flushes the prefetch queue
1:      movw    28(%ebp), %bx
        load_record
raise:  int     $0x21
        movzwl  %sp, %esp               # a child may have left the high half of ESP set
        store_record
        popw    %es
        popw    %ds
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl

# INT 24h: a critical error fails the call where DOS allows that, so the program sees an error
# number; else it is ignored where allowed (the save's read-back then finds the lost write).
# Where DOS allows only retry or abort, the user's keys go back before DOS ends the program.
        .section .text.hueza_critical_error, "ax"
        .globl  hueza_critical_error
hueza_critical_error:
        fail_or_ignore
        pushal
        pushw   %ds
        pushw   %es
        pushw   %cs
        popw    %ds
        pushw   %cs
        popw    %es
        movzwl  %sp, %esp
        cld
        calll   hueza_dos_critical_abort
        popw    %es
        popw    %ds
        popal
        movb    $2, %al
        iret

# INT 23h: STOP or CTRL+C that DOS noticed. With the break check off it is ignored;
# with it on the program ends through its own exit, which puts the keys back.
        .section .text.hueza_break, "ax"
        .globl  hueza_break
hueza_break:
        break_check
        movzwl  %sp, %esp
        cld
        calll   hueza_dos_stop

        .section .note.GNU-stack, "", @progbits
