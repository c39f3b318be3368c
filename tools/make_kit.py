#!/usr/bin/env python3
"""The PC-98 kit: HUEZA.COM with its documents and licence, on 2HD floppy images (.hdm, .d88,
.fdi), a 1.44 MB image (.img) and in a zip. Two runs on the same inputs and the same release date
give the same bytes.

  make_kit.py --version V --com HUEZA.COM --root SOURCE_DIR --out DIR [--extra FILE]... [--stamp FILE]

The release date is SOURCE_DATE_EPOCH where set, else the date of the commit checked out.
A file given with --extra goes onto every image and into the zip under its own (8.3) name.
The stamp file is rewritten only when some file of the kit has changed, for what is made from the kit.
"""
import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "pc98"))
import disk_image  # noqa: E402  (beside this file, not installed)

# What fits on a line of the PC-98's 80-column screen without wrapping before its CR LF.
LINE_BYTES = 78


def fail(message):
    sys.exit(f"make_kit: {message}")


def tool(name, package):
    for d in os.environ.get("PATH", "").split(":") + ["/usr/sbin", "/sbin"]:
        p = os.path.join(d, name)
        if d and os.access(p, os.X_OK):
            return p
    fail(f"{name} not found (Debian package {package})")


def release_epoch(root):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", root, "log", "-1", "--format=%ct"], capture_output=True, text=True,
                             check=True).stdout.strip()
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        fail("no release date: set SOURCE_DATE_EPOCH (not a git checkout)")


def dos_text(source, version, encoding, name):
    """A UTF-8 text of the repository as a DOS text file: the version filled in, CR LF, each line
    within the screen's width in this encoding."""
    with open(source, encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", version)
    lines = text.rstrip("\n").split("\n")
    out = []
    for number, line in enumerate(lines, 1):
        try:
            encoded = line.encode(encoding)
        except UnicodeEncodeError as e:
            fail(f"{source}:{number}: {line[e.start:e.end]!r} has no {encoding} form")
        if len(encoded) > LINE_BYTES:
            fail(f"{source}:{number}: {len(encoded)} bytes, wider than {LINE_BYTES} columns on a PC-98 screen ({name})")
        out.append(encoded)
    return b"\r\n".join(out) + b"\r\n"


def write_zip(path, files, epoch):
    stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip's dates begin in 1980
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, source in files:
            info = zipfile.ZipInfo(name, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            info.create_system = 0  # MS-DOS: no Unix owner or mode carried
            with open(source, "rb") as f:
                z.writestr(info, f.read(), compresslevel=9)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--version", required=True)
    ap.add_argument("--com", required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--extra", action="append", default=[])
    ap.add_argument("--stamp")
    a = ap.parse_args()
    epoch = release_epoch(a.root)
    if epoch < 315532800:
        fail("the release date is before 1980, which FAT cannot hold")
    os.makedirs(a.out, exist_ok=True)
    base = f"hueza-{a.version}-pc98"
    with tempfile.TemporaryDirectory() as tmp:
        kit = []

        def add(name, data):
            if not re.fullmatch(r"[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?", name):
                fail(f"{name}: not an 8.3 name in capitals")
            staged = os.path.join(tmp, name)
            with open(staged, "wb") as f:
                f.write(data)
            os.utime(staged, (epoch, epoch))
            kit.append((name, staged))
            shutil.copyfile(staged, os.path.join(a.out, name))
            os.utime(os.path.join(a.out, name), (epoch, epoch))

        with open(a.com, "rb") as f:
            add("HUEZA.COM", f.read())
        kit_docs = os.path.join(a.root, "doc", "kit")
        add("HUEZA.DOC", dos_text(os.path.join(kit_docs, "HUEZA.ja.txt"), a.version, "shift_jis", "HUEZA.DOC"))
        # Shift-JIS too: it quotes the screen's Japanese messages as the screen shows them.
        add("HUEZA_E.DOC", dos_text(os.path.join(kit_docs, "HUEZA.en.txt"), a.version, "shift_jis", "HUEZA_E.DOC"))
        add("LICENSE.TXT", dos_text(os.path.join(a.root, "LICENSE"), a.version, "ascii", "LICENSE.TXT"))
        for extra in a.extra:
            with open(extra, "rb") as f:
                add(os.path.basename(extra).upper(), f.read())

        hdm = os.path.join(a.out, base + ".hdm")
        make_fat(hdm, kit, "hdm")
        put_pc98_boot_code(hdm, a.version)
        for kind in ("d88", "fdi"):
            try:
                disk_image.write(kind, os.path.join(a.out, f"{base}.{kind}"), [hdm])
            except disk_image.Refused as e:
                fail(f"{hdm}: {e}")
        make_fat(os.path.join(a.out, base + ".img"), kit, "img")
        put_pc98_boot_code(os.path.join(a.out, base + ".img"), a.version)
        write_zip(os.path.join(a.out, base + ".zip"), kit, epoch)
        made = [name for name, _ in kit] + [f"{base}.{suffix}" for suffix in ("hdm", "d88", "fdi", "img", "zip")]
        digest = hashlib.sha256()
        for name in made:
            path = os.path.join(a.out, name)
            os.utime(path, (epoch, epoch))
            with open(path, "rb") as f:
                digest.update(name.encode() + b"\0" + hashlib.sha256(f.read()).digest())
        if a.stamp:
            line = digest.hexdigest() + "\n"
            old = open(a.stamp).read() if os.path.exists(a.stamp) else ""
            if old != line:
                with open(a.stamp, "w") as f:
                    f.write(line)


# What a PC-98 shows when it is started with a kit disk in its drive: the boot ROM loads the
# first sector at 1FC0:0000 and jumps there; the PC compatible's stub that mkfs.fat writes would
# hang on a blank screen. The lines go straight into text VRAM (A000h, attributes at A200h).
BOOT_LINES = [
    (10, "システムディスクではありません。"),
    (11, "ディスクを取り出してリセットしてください。"),
    (13, "This is not a system disk."),
    (14, "Take it out and press RESET."),
    (16, "HUEZA @VERSION@: start MS-DOS, then run HUEZA from this disk."),
]
# The kit's volumes: a fixed serial, so a rebuild gives the same bytes, and the kit's name.
KIT_VOLUME = {"invariant": True, "label": "HUEZA"}
BOOT_CODE_AT = 0x3E  # after the BPB of FAT12, where mkfs.fat's jump at byte 0 goes
BOOT_LOAD = (0x1FC0, 0x0000)


def vram_words(text):
    """The text VRAM words of a line: an ANK code alone, a kanji as its JIS code in two cells."""
    words = []
    for ch in text:
        b = ch.encode("shift_jis")
        if len(b) == 1:
            words.append(b[0])
            continue
        s1, s2 = b
        s1 -= 0x40 if s1 >= 0xE0 else 0
        row = (s1 - 0x81) * 2 + 0x21
        if s2 >= 0x9F:
            row, col = row + 1, s2 - 0x7E
        else:
            col = s2 - 0x1F - (1 if s2 >= 0x80 else 0)
        words += [(col << 8) | (row - 0x20), (col << 8) | (row - 0x20) | 0x80]
    return words


def pc98_boot_code(version):
    """The code and lines put at BOOT_CODE_AT: clear the text screen, write the lines, wait."""
    data_at = BOOT_CODE_AT + 48  # the code's length below
    code = bytes([
        0x0E, 0x1F,                    # push cs; pop ds
        0xB8, 0x00, 0xA0, 0x8E, 0xC0,  # mov ax, A000h; mov es, ax
        0xFC,                          # cld
        0x31, 0xFF, 0xB9, 0xD0, 0x07,  # xor di, di; mov cx, 2000
        0xB8, 0x20, 0x00, 0xF3, 0xAB,  # mov ax, 0020h; rep stosw: blanks
        0xBF, 0x00, 0x20, 0xB9, 0xD0, 0x07,  # mov di, 2000h; mov cx, 2000
        0xB8, 0xE1, 0x00, 0xF3, 0xAB,  # mov ax, 00E1h; rep stosw: white, shown
        0xBE, data_at & 0xFF, data_at >> 8,  # mov si, lines
        0xAD, 0x89, 0xC7,              # next: lodsw; mov di, ax (where)
        0xAD, 0x89, 0xC1,              # lodsw; mov cx, ax (how many words)
        0xE3, 0x04,                    # jcxz wait
        0xF3, 0xA5,                    # rep movsw
        0xEB, 0xF4,                    # jmp next
        0xFB, 0xF4, 0xEB, 0xFD,        # wait: sti; hlt; jmp hlt
    ])
    assert len(code) == data_at - BOOT_CODE_AT
    data = b""
    for row, text in BOOT_LINES:
        words = vram_words(text.replace("@VERSION@", version))
        column = (80 - len(words)) // 2
        data += struct.pack(f"<HH{len(words)}H", (row * 80 + column) * 2, len(words), *words)
    data += struct.pack("<HH", 0, 0)
    sector = code + data
    if BOOT_CODE_AT + len(sector) > 0x1FE:
        fail(f"the PC-98 boot sector's code and lines take {len(sector)} bytes, more than fit before 1FEh")
    return sector


def put_pc98_boot_code(path, version):
    with open(path, "r+b") as f:
        head = f.read(BOOT_CODE_AT)
        if head[:2] != bytes([0xEB, BOOT_CODE_AT - 2]):
            fail(f"{path}: the boot sector does not jump to {BOOT_CODE_AT:#x}")
        f.seek(BOOT_CODE_AT)
        f.write(pc98_boot_code(version))


def make_fat(path, files, kind):
    env = dict(os.environ, TZ="UTC", MTOOLS_SKIP_CHECK="1")
    try:
        disk_image.make_volume(kind, path, **KIT_VOLUME, env=env)
    except disk_image.Refused as e:
        fail(str(e))
    for name, source in files:
        subprocess.run([tool("mcopy", "mtools"), "-m", "-i", path, source, "::" + name], check=True, env=env)


if __name__ == "__main__":
    main()
