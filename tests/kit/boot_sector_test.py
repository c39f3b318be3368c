#!/usr/bin/env python3
"""The kit's floppies started by mistake on a PC-98: each image's boot sector, run on the unicorn
CPU as the PC-98's boot ROM runs it (loaded at 1FC0:0000 and jumped to), leaves text VRAM saying
in Japanese and English that this is no system disk and to take it out, then waits; every field
that mkfs.fat wrote for the emulators (the jump, the BPB, the signature) is as it wrote it.

  boot_sector_test.py DIST_DIR VERSION
"""
import os
import sys
import tempfile

from unicorn import Uc, UcError, UC_ARCH_X86, UC_MODE_16, UC_HOOK_CODE
from unicorn.x86_const import UC_X86_REG_CS, UC_X86_REG_IP, UC_X86_REG_SP, UC_X86_REG_SS

tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path[:0] = [tools, os.path.join(tools, "pc98")]
import disk_image  # noqa: E402  (the kit's own writer and volumes, not installed)
import make_kit  # noqa: E402

dist, version = sys.argv[1:3]
failures = []
base = f"hueza-{version}-pc98"
# Each image, its sector size and its kind of volume, made again as the kit makes it.
images = [(f"{base}.hdm", 1024, "hdm"), (f"{base}.img", 512, "img")]
expected = {
    10: "システムディスクではありません。",
    11: "ディスクを取り出してリセットしてください。",
    13: "This is not a system disk.",
    14: "Take it out and press RESET.",
    16: f"HUEZA {version}: start MS-DOS, then run HUEZA from this disk.",
}


def screen(mu):
    """Text VRAM read back as the PC-98 shows it: rows of characters and the attribute bytes."""
    codes = mu.mem_read(0xA0000, 4000)
    attrs = mu.mem_read(0xA2000, 4000)
    rows = []
    for row in range(25):
        line = ""
        for col in range(80):
            low, high = codes[(row * 80 + col) * 2], codes[(row * 80 + col) * 2 + 1]
            if high == 0:
                line += bytes([low]).decode("shift_jis")
            elif not low & 0x80:  # a kanji's left half; its right half repeats it with bit 7 set
                j1, j2 = low + 0x20, high
                s1 = (j1 + 1) // 2 + (0x70 if j1 <= 0x5E else 0xB0)
                s2 = j2 + (0x1F if j1 % 2 else 0x7E) + (1 if j1 % 2 and j2 >= 0x60 else 0)
                line += bytes([s1, s2]).decode("shift_jis")
        rows.append(line)
    return rows, set(attrs[0::2])


for name, sector_bytes, kind in images:
    with open(os.path.join(dist, name), "rb") as f:
        sector = f.read(sector_bytes)
    with tempfile.TemporaryDirectory() as tmp:
        fresh = os.path.join(tmp, "fresh.img")
        disk_image.make_volume(kind, fresh, **make_kit.KIT_VOLUME)
        with open(fresh, "rb") as f:
            made = f.read(sector_bytes)
    if sector[:0x3E] != made[:0x3E]:
        failures.append(f"{name}: the jump or the BPB differs from what mkfs.fat writes")
    if sector[0x1FE:] != made[0x1FE:]:
        failures.append(f"{name}: the bytes from 1FEh (the signature) differ from what mkfs.fat writes")
    if sector[0x0D] != 1:
        failures.append(f"{name}: {sector[0x0D]} sectors a cluster, not 1")

    mu = Uc(UC_ARCH_X86, UC_MODE_16)
    mu.mem_map(0, 0x100000)
    mu.mem_write(0x1FC00, sector)
    mu.reg_write(UC_X86_REG_CS, 0x1FC0)
    mu.reg_write(UC_X86_REG_IP, 0)
    mu.reg_write(UC_X86_REG_SS, 0x0030)
    mu.reg_write(UC_X86_REG_SP, 0x00FE)
    halted = []

    def on_code(uc, address, size, _):
        if uc.mem_read(address, 1) == b"\xF4":
            halted.append(address)
            uc.emu_stop()

    mu.hook_add(UC_HOOK_CODE, on_code)
    try:
        mu.emu_start(0x1FC00, 0x1FC00 + sector_bytes, count=100000)
    except UcError as e:
        failures.append(f"{name}: the boot code faulted: {e}")
        continue
    if not halted:
        failures.append(f"{name}: the boot code did not come to its wait (HLT)")
    rows, attrs = screen(mu)
    for row in range(25):
        want = expected.get(row, "")
        if rows[row].strip() != want:
            failures.append(f"{name}: row {row + 1} reads {rows[row].strip()!r}, not {want!r}")
    if attrs != {0xE1}:
        failures.append(f"{name}: attributes {sorted(attrs)}, not E1h (white, shown) everywhere")

if failures:
    sys.exit("\n".join(failures))
print(f"{len(images)} images: the PC-98 boot sector's message in text VRAM, the BPB as mkfs.fat wrote it")
