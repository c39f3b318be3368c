"""tools/msp430to86.py: MSP430 instruction forms as clang-14 prints them and their 8086 translations.

usage: translator_test.py   (python3 -m unittest style; needs GNU as for the assembly check)
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import msp430to86  # noqa: E402

STATUS = ["pushf", "pop %dx", "mov %dx, %bp", "and $1, %dx", "shr $5, %bp", "and $6, %bp", "or %bp, %dx"]

# (MSP430 lines, the 8086 lines they become). Labels in a case end its flow so that what the
# flags must carry is seen.
FORMS = [
    # registers, memory words for R4-R10, SP-relative through BP
    ("mov r12, r13", ["movw %bx, %si"]),
    ("mov r15, r11", ["movw %cx, __msp_r11"]),
    ("mov r10, r4", ["movw %di, __msp_r4"]),
    ("mov r9, r4", ["movw __msp_r9, %dx", "movw %dx, __msp_r4"]),
    ("mov 2(r1), r12", ["mov %sp, %bp", "movw 2(%bp), %bx"]),
    ("mov -4(r12), 6(r13)", ["movw -4(%bx), %dx", "movw %dx, 6(%si)"]),
    ("mov 6(r1), 4(r9)", ["mov %sp, %bp", "movw 6(%bp), %dx", "mov __msp_r9, %bp", "movw %dx, 4(%bp)"]),
    ("mov 2(r14), r12", ["mov %ax, %bp", "movw 2(%bp), %bx"]),
    ("mov 2(r10), r12", ["movw 2(%di), %bx"]),
    ("mov #.L.str, r12", ["movw $.L.str, %bx"]),
    ("mov &gw+6, r14", ["movw gw+6, %ax"]),
    ("mov .Lswitch.table.f(r12), r13", ["movw .Lswitch.table.f(%bx), %si"]),
    ("add @r10+, r12", ["movw 0(%di), %dx", "lea 2(%di), %di", "addw %dx, %bx"]),
    ("add @r14+, r12", ["mov %ax, %bp", "movw 0(%bp), %dx", "lea 2(%bp), %bp", "mov %bp, %ax", "addw %dx, %bx"]),
    ("mov @r5+, r12", ["mov __msp_r5, %bp", "movw 0(%bp), %dx", "lea 2(%bp), %bp", "mov %bp, __msp_r5",
                       "movw %dx, %bx"]),
    ("mov @r13, r12", ["movw 0(%si), %bx"]),
    # byte forms: a register destination gets its high byte cleared; SI and DI go through DL
    ("mov.b 3(r12), r12", ["movb 3(%bx), %bl", "movb $0, %bh"]),
    ("mov.b r12, r12", ["movb %bl, %bl", "movb $0, %bh"]),
    ("mov.b 0(r12), r13", ["mov %si, %dx", "movb 0(%bx), %dl", "movb $0, %dh", "mov %dx, %si"]),
    ("mov.b r13, 1(r12)", ["mov %si, %dx", "movb %dl, 1(%bx)"]),
    ("add.b r13, r14", ["mov %si, %dx", "addb %dl, %al", "movb $0, %ah"]),
    ("add.b r13, r10", ["mov %si, %dx", "mov %dx, __msp_tmp", "mov %di, %dx", "addb __msp_tmp, %dl",
                        "movb $0, %dh", "mov %dx, %di"]),
    ("mov.b r12, r6", ["movb %bl, __msp_r6", "movb $0, __msp_r6+1"]),
    ("cmp.b #0, r13\njeq .L\n.L:", ["mov %si, %dx", "cmpb $0, %dl", "je .L", ".L:"]),
    ("bic.b #1, 0(r12)", ["andb $((~(1))&0xff), 0(%bx)"]),
    # emulated mnemonics
    ("clr r12", ["movw $0, %bx"]),
    ("inc 0(r8)", ["mov __msp_r8, %bp", "addw $1, 0(%bp)"]),
    # BP keeps its copy while neither it nor the register changes
    ("mov 2(r8), r12\nmov 4(r8), r13\npush r12\nmov 6(r1), r14\nmov 8(r1), r15\nmov r12, r8\nmov 0(r8), r13",
     ["mov __msp_r8, %bp", "movw 2(%bp), %bx", "movw 4(%bp), %si", "pushw %bx", "mov %sp, %bp", "movw 6(%bp), %ax",
      "movw 8(%bp), %cx", "movw %bx, __msp_r8", "mov __msp_r8, %bp", "movw 0(%bp), %si"]),
    ("inv r12", ["xorw $-1, %bx"]),
    ("mov 2(r8), r12\ncall #f\nmov 4(r8), r13\n.L:\nmov 6(r8), r14\nadd #1, r8\nmov 0(r8), r15",
     ["mov __msp_r8, %bp", "movw 2(%bp), %bx", "call f", "mov __msp_r8, %bp", "movw 4(%bp), %si", ".L:",
      "mov __msp_r8, %bp", "movw 6(%bp), %ax", "addw $1, __msp_r8", "mov __msp_r8, %bp", "movw 0(%bp), %cx"]),
    ("pop r10", ["popw %di"]),
    ("pop r11", ["popw __msp_r11"]),
    ("push #5", ["pushw $5"]),
    ("push r9", ["pushw __msp_r9"]),
    # C is "no borrow" after cmp and sub, a carry after add: cmc only where C is read
    ("cmp r13, r12\njhs .L\n.L:", ["cmpw %si, %bx", "cmc", "jc .L", ".L:"]),
    ("cmp r13, r12\njlo .L\n.L:", ["cmpw %si, %bx", "cmc", "jnc .L", ".L:"]),
    ("cmp r13, r12\njeq .L\n.L:", ["cmpw %si, %bx", "je .L", ".L:"]),
    ("cmp r13, r12\njl .L\n.L:", ["cmpw %si, %bx", "jl .L", ".L:"]),
    ("cmp r13, r12\njge .L\n.L:", ["cmpw %si, %bx", "jge .L", ".L:"]),
    ("add r13, r12\njhs .L\n.L:", ["addw %si, %bx", "jc .L", ".L:"]),
    ("tst r12\njne .L\n.L:", ["cmpw $0, %bx", "jne .L", ".L:"]),
    ("sub #1, r12\nret", ["subw $1, %bx", "ret"]),
    # flags carried over a label, and a flag-neutral bis between the setter and the jump
    ("cmp r15, r13\njne .L1\ncmp r14, r12\n.L1:\njlo .L2\n.L2:",
     ["cmpw %cx, %si", "cmc", "jne .L1", "cmpw %ax, %bx", "cmc", ".L1:", "jnc .L2", ".L2:"]),
    ("cmp r13, r12\nbis #1, r14\njeq .L\n.L:", ["cmpw %si, %bx", "pushf", "orw $1, %ax", "popf", "je .L", ".L:"]),
    ("cmp r13, r12\ncall #f\njeq .L\n.L:", ["cmpw %si, %bx", "call f", "je .L", ".L:"]),
    # the status register read as data: C in bit 0, Z in bit 1
    ("cmp r13, r12\nmov #1, r12\nbic r2, r12",
     ["cmpw %si, %bx", "cmc", "movw $1, %bx", *STATUS, "notw %dx", "andw %dx, %bx"]),
    ("bit #4, r12\nmov r2, r12", ["testw $4, %bx", "jz 71f", "stc", "71:", *STATUS, "movw %dx, %bx"]),
    ("clrc\nrrc r13\nrrc r12", ["clc", "rcrw $1, %si", "rcrw $1, %bx"]),
    ("rra r12", ["sarw $1, %bx"]),
    ("swpb r12", ["xchg %bl, %bh"]),
    ("swpb r13", ["mov %si, %dx", "xchg %dl, %dh", "mov %dx, %si"]),
    ("sxt r14", ["cbw"]),
    ("sxt r12", ["mov %bx, %dx", "xchg %ax, %dx", "cbw", "xchg %ax, %dx", "mov %dx, %bx"]),
    # calls and branches
    ("call #memcpy", ["call memcpy"]),
    ("call r14", ["call *%ax"]),
    ("br .LJTI0_0(r12)", ["jmp *.LJTI0_0(%bx)"]),
    ("br #.L9", ["jmp .L9"]),
    ("add #4, r1", ["addw $4, %sp"]),
    ("ret", ["ret"]),
    # what gas takes unchanged, what it does not know
    ("\t.short\t.LBB0_3\n\t.addrsig\n\t.ident\t\"x\"", ["\t.short\t.LBB0_3"]),
    ("\t.ascii\t\"a;b\" ; a comment", ["\t.ascii\t\"a;b\""]),
]

REFUSED = ["dadd r12, r13", "push.b r12", "mov r12, r3", "bis #16, r2", "reti"]


def body(source):
    lines = msp430to86.translate(source).splitlines()
    assert lines[:2] == ["\t.code16", "\t.arch i186"]
    return [line if line.startswith("\t.") else line.strip() for line in lines[2:]]


class Forms(unittest.TestCase):
    def test_each_form_translates_as_in_the_table(self):
        for source, expected in FORMS:
            with self.subTest(source=source):
                self.assertEqual(body(source), expected)

    def test_forms_beyond_the_route_are_refused_with_their_line(self):
        for source in REFUSED:
            with self.subTest(source=source):
                with self.assertRaisesRegex(msp430to86.TranslateError, "line 1"):
                    msp430to86.translate(source)

    def test_every_translation_assembles_for_the_80186_without_a_warning(self):
        with tempfile.TemporaryDirectory() as directory:
            for number, (source, _) in enumerate(FORMS):
                with self.subTest(source=source):
                    path = os.path.join(directory, f"form{number}.s")
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(msp430to86.translate(source))
                    result = subprocess.run(["as", "--32", "--fatal-warnings", path, "-o", path + ".o"],
                                            capture_output=True, text=True, check=False)
                    self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
