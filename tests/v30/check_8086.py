"""Fails on any instruction in a program's code beyond the 80186's (what the V30 and the 80286 run):
the 66h/67h size prefixes, FS and GS, the 0Fh opcodes, ARPL and a 32-bit register.

usage: check_8086.py PROGRAM.elf
Disassembles every executable section as 8086 code (objdump -m i8086) and looks at each
instruction's bytes, so a wrong mnemonic in the listing cannot hide one.
"""
import re
import subprocess
import sys

PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}  # segment overrides, lock, rep
BEYOND = {0x0F: "0Fh opcode", 0x66: "operand-size prefix", 0x67: "address-size prefix",
          0x64: "FS", 0x65: "GS", 0x63: "ARPL"}
LINE = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t(.*)$")


def findings(elf):
    listing = subprocess.run(["objdump", "-d", "-m", "i8086", "--insn-width=16", elf],
                             check=True, capture_output=True, text=True).stdout
    count = 0
    for line in listing.splitlines():
        m = LINE.match(line)
        if not m:
            continue
        count += 1
        code = [int(b, 16) for b in m.group(2).split()]
        i = 0
        while i < len(code) - 1 and code[i] in PREFIXES:
            i += 1
        text = m.group(3)
        if code[i] in BEYOND:
            yield count, f"{m.group(1)}: {BEYOND[code[i]]}: {m.group(2).strip()}  {text}"
        elif re.search(r"%e[a-z]{2}\b|\(bad\)", text):
            yield count, f"{m.group(1)}: beyond the 80186: {text}"
    yield count, None


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    bad = []
    count = 0
    for count, finding in findings(argv[1]):
        if finding:
            bad.append(finding)
    for finding in bad[:20]:
        print(finding)
    if count == 0:
        print(f"{argv[1]}: no code found")
        return 1
    print(f"{argv[1]}: {count} instructions, {len(bad)} beyond the 80186")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
