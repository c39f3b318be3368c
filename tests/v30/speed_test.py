"""How long a value step and an item move take on an 8 MHz V30: every instruction HUEZA.COM runs
for them on the CPU emulator bed, priced with the clock table below; fails past one PC-98 frame
(about 17 ms) for the step and 50 ms for the move.

usage: speed_test.py HUEZA.COM HUEZA.elf build/make-target
The clocks are Intel's for the 8086 (iAPX 86/88 User's Manual, "8086 instruction set summary":
base clocks plus the effective-address time EA), taken as a bound for the V30: NEC's V30 runs these
instructions in as many clocks or fewer, computing addresses in hardware; a rep string instruction
is its start-up once and its clocks per element for each step. The time DOS and the BIOS
spend inside the calls (the console driver drawing the text) is not in it; the calls are counted.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dos"))
import pc98dos  # noqa: E402
from unicorn.x86_const import UC_X86_REG_CX  # noqa: E402

CLOCK_MHZ = 8
LIMITS_MS = {"value step": 1000 / 60, "item move": 50}

# (mnemonic, operand shape) -> clocks; shapes: r register, m memory, i immediate.
CLOCKS = {
    ("mov", "rr"): 2, ("mov", "ir"): 4, ("mov", "mr"): 8, ("mov", "rm"): 9, ("mov", "im"): 10,
    ("alu", "rr"): 3, ("alu", "ir"): 4, ("alu", "mr"): 9, ("alu", "rm"): 16, ("alu", "im"): 17,
    ("cmp", "rm"): 9, ("cmp", "im"): 10, ("cmp", "mr"): 9,
    ("push", "r"): 11, ("push", "m"): 16, ("push", "i"): 10, ("pop", "r"): 8, ("pop", "m"): 17,
    ("shift", "r"): 2, ("shift", "m"): 15, ("unary", "r"): 3, ("unary", "m"): 16,
    ("mul", "r"): 133, ("mul", "m"): 139, ("div", "r"): 162, ("div", "m"): 168,
}
SIMPLE = {"pushf": 10, "popf": 8, "pusha": 36, "popa": 51, "cbtw": 2, "cwtd": 5, "clc": 2, "stc": 2,
          "cmc": 2, "cld": 2, "std": 2, "cli": 2, "sti": 2, "nop": 3, "lea": 2, "xchg": 4, "ret": 20,
          "iret": 24, "int": 51, "out": 8, "in": 8}
TAKEN, NOT_TAKEN = 16, 4  # conditional jumps
# rep string instructions: start-up and per element
STRINGS = {"movsb": (9, 17), "stos": (9, 10), "scas": (9, 15), "cmpsb": (9, 22)}
ALU = {"add", "adc", "sub", "sbb", "and", "or", "xor"}
KNOWN = ALU | {"mov", "cmp", "test", "push", "pop", "sar", "shr", "shl", "rcr", "rcl", "not", "neg", "inc", "dec",
               "mul", "div", "imul", "idiv"}


def effective_address(operand):
    """EA clocks of an 8086 memory operand (plus 2 for a segment override)."""
    extra = 2 if re.match(r"%[cdes]s:", operand) else 0
    m = re.search(r"(-?0x[0-9a-f]+|-?\d+)?\((%\w+)(?:,(%\w+))?\)", operand)
    if not m:
        return 6 + extra  # a direct address
    disp = m.group(1) not in (None, "0", "0x0")
    if m.group(3):
        return (11 if disp else 7) + extra
    return (9 if disp else 5) + extra


def shape(operands):
    kinds = []
    for op in operands:
        kinds.append("i" if op.startswith("$") else "r" if op.startswith("%") and ":" not in op else "m")
    return "".join(kinds)


def split(text):
    parts, depth, cur = [], 0, ""
    for c in text:
        if c == "," and depth == 0:
            parts.append(cur)
            cur = ""
            continue
        depth += c == "("
        depth -= c == ")"
        cur += c
    return [p.strip() for p in parts + [cur] if p.strip()]


def clocks(text, taken, count, repeated=False):
    """Clocks of one executed instruction from its objdump text; a rep string instruction's step
    after its first (the bed sees each step) costs only its element."""
    words = text.split(None, 1)
    name = words[0]
    if name[-1] in "bw" and name[:-1] in KNOWN:  # gas's size suffix
        name = name[:-1]
    rest = words[1] if len(words) > 1 else ""
    if name in ("rep", "repz", "repnz"):
        start, each = STRINGS[rest.split()[0]]
        return (0 if repeated else start) + each * count
    if name in SIMPLE:
        return SIMPLE[name]
    if name.startswith("j") and name not in ("jmp",):
        return TAKEN if taken else NOT_TAKEN
    operands = split(rest.split("<")[0])
    s = shape(operands)
    memory = [op for op in operands if shape([op]) == "m"]
    ea = effective_address(memory[0]) if memory else 0
    if name == "jmp":
        return 18 + ea if rest.startswith("*") and "%" not in rest.split(",")[0][:3] else 15
    if name == "call":
        return (21 + ea) if rest.startswith("*") and memory else 16 if rest.startswith("*") else 19
    if name in ("mov",):
        return CLOCKS[("mov", s)] + ea
    if name in ALU:
        return CLOCKS[("alu", s)] + ea
    if name in ("cmp", "test"):
        return CLOCKS.get(("cmp", s), CLOCKS[("alu", s)] if s != "im" else 10) + ea
    if name in ("push", "pop"):
        return CLOCKS[(name, s)] + ea
    if name in ("sar", "shr", "shl", "rcr", "rcl", "rol", "ror"):
        return CLOCKS[("shift", s[-1])] + ea + (4 * 1 if s.startswith("i") else 0)
    if name in ("not", "neg", "inc", "dec"):
        return CLOCKS[("unary", s)] + ea
    if name in ("mul", "imul"):
        return CLOCKS[("mul", s)] + ea
    if name in ("div", "idiv"):
        return CLOCKS[("div", s)] + ea
    raise KeyError(f"no clocks for {text!r}")


class Priced(pc98dos.Pc98Dos):
    """The bed, keeping each instruction run inside a marked window with CX for the string ones."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.trace = []
        self.calls = {}

    def _code(self, uc, address, size, _):
        if self.counting:
            self.count += 1
            self.trace.append((self._counting_what, address, size, uc.reg_read(UC_X86_REG_CX)))

    def _interrupt(self, uc, intno, data):
        if self.counting:
            self.calls[self._counting_what] = self.calls.get(self._counting_what, 0) + 1
        return super()._interrupt(uc, intno, data)


def listing(elf):
    text = subprocess.run(["objdump", "-d", "-m", "i8086", "--insn-width=16", elf], check=True,
                          capture_output=True, text=True).stdout
    code = {}
    for line in text.splitlines():
        m = re.match(r"^\s*([0-9a-f]+):\t(?:[0-9a-f]{2} )+\s*\t(.*)$", line)
        if m:
            code[int(m.group(1), 16)] = m.group(2).split("#")[0].strip()
    return code


def main(argv):
    com, elf, make_target = argv[1:4]
    code = listing(elf)
    with tempfile.TemporaryDirectory(prefix="hueza-com-") as directory:
        subprocess.run([make_target, os.path.join(directory, "QK98.COM")], check=True)
        bed = Priced(com, directory, keys=["mark:value step", "right", "mark:item move", "down", "mark:end",
                                           "\x1b", "n"])
        bed.run()
    base = pc98dos.PSP_SEGMENT * 16
    totals, counts = {}, {}
    trace = bed.trace
    for i, (what, address, size, cx) in enumerate(trace):
        following = trace[i + 1] if i + 1 < len(trace) else None
        taken = following is not None and following[1] != address + size
        done = cx - following[3] if following else cx  # the elements a rep instruction went through
        repeated = i > 0 and trace[i - 1][1] == address
        totals[what] = totals.get(what, 0) + clocks(code[address - base], taken, done, repeated)
        counts[what] = counts.get(what, 0) + 1
    slow = False
    print(f"on a {CLOCK_MHZ} MHz V30 (8086 clocks as the bound):")
    for what, limit in LIMITS_MS.items():
        ms = totals[what] / (CLOCK_MHZ * 1000)
        slow |= ms > limit
        print(f"  {what}: {counts[what]} instructions, {totals[what]} clocks, {ms:.1f} ms "
              f"(limit {limit:.0f} ms), {bed.calls.get(what, 0)} DOS/BIOS calls besides")
    return 1 if slow else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
