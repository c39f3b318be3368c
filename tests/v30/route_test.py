"""The route's cases on the CPU emulator, in 16-bit mode, against the same cases built for the host.

usage: route_test.py ROUTE.COM ROUTE.elf HOST_CASES
Fails on any result that differs, and on a run that does not reach its end.
"""
import subprocess
import sys

try:
    from unicorn import Uc, UC_ARCH_X86, UC_MODE_16, UC_HOOK_CODE
    from unicorn.x86_const import UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_SP
except ImportError as missing:  # a missing package must fail, not pass unseen
    print(f"the CPU emulator cannot be loaded ({missing}); tools/setup/ensure test installs it")
    sys.exit(1)

SEGMENT = 0x1000
BASE = SEGMENT * 16


def symbols(elf):
    table = {}
    for line in subprocess.run(["nm", elf], check=True, capture_output=True, text=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def run(com, elf):
    """Runs the .COM in one segment from 100h to route_done; the results and the instruction count."""
    names = symbols(elf)
    with open(com, "rb") as f:
        image = f.read()
    uc = Uc(UC_ARCH_X86, UC_MODE_16)
    uc.mem_map(0, 0x100000)
    uc.mem_write(BASE + 0x100, image)
    for reg in (UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS):
        uc.reg_write(reg, SEGMENT)
    uc.reg_write(UC_X86_REG_SP, 0xFFFE)
    count = [0]

    def step(_uc, _address, _size, _data):
        count[0] += 1

    uc.hook_add(UC_HOOK_CODE, step)
    uc.emu_start(BASE + 0x100, BASE + names["route_done"], count=20_000_000)
    if uc.reg_read(UC_X86_REG_SP) != 0xFFFE:
        raise AssertionError(f"the run ended with SP {uc.reg_read(UC_X86_REG_SP):04X}h, not FFFEh")
    n = int.from_bytes(uc.mem_read(BASE + names["route_count"], 2), "little")
    raw = uc.mem_read(BASE + names["route_results"], 2 * n)
    return [int.from_bytes(raw[i:i + 2], "little") for i in range(0, len(raw), 2)], count[0]


def main(argv):
    com, elf, host = argv[1:4]
    expected = [int(v) for v in subprocess.run([host], check=True, capture_output=True, text=True).stdout.split()]
    got, steps = run(com, elf)
    if len(got) != len(expected):
        print(f"the route gave {len(got)} results, the host {len(expected)}")
        return 1
    wrong = [(i, e, g) for i, (e, g) in enumerate(zip(expected, got)) if e != g]
    for i, e, g in wrong[:20]:
        print(f"result {i}: host {e} ({e:04X}h), route {g} ({g:04X}h)")
    if wrong:
        print(f"{len(wrong)} of {len(expected)} results differ")
        return 1
    print(f"{len(expected)} results equal to the host's, in {steps} instructions")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
