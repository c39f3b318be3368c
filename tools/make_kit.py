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

# The PC-98's 2HD floppy: 77 cylinders, 2 heads, 8 sectors of 1024 bytes.
CYLINDERS, HEADS, SECTORS, SECTOR_BYTES = 77, 2, 8, 1024
HDM_BYTES = CYLINDERS * HEADS * SECTORS * SECTOR_BYTES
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


def d88(raw):
    """The raw 2HD image in a D88 container: a header with the track table, each sector with its own."""
    tracks = CYLINDERS * HEADS
    header = 0x2B0
    track_bytes = SECTORS * (16 + SECTOR_BYTES)
    size = header + tracks * track_bytes
    name = b"HUEZA".ljust(17, b"\0")
    out = bytearray(name + bytes(9) + bytes([0x00, 0x20]) + struct.pack("<I", size))
    for t in range(164):
        out += struct.pack("<I", header + t * track_bytes if t < tracks else 0)
    assert len(out) == header
    for t in range(tracks):
        c, h = divmod(t, HEADS)
        for r in range(1, SECTORS + 1):
            out += struct.pack("<BBBBHBBB5xH", c, h, r, 3, SECTORS, 0x00, 0, 0, SECTOR_BYTES)
            offset = (t * SECTORS + r - 1) * SECTOR_BYTES
            out += raw[offset:offset + SECTOR_BYTES]
    assert len(out) == size
    return bytes(out)


def fdi(raw):
    """The raw 2HD image behind the 4096-byte FDI header."""
    header = struct.pack("<8I", 0, 0x90, 4096, len(raw), SECTOR_BYTES, SECTORS, HEADS, CYLINDERS)
    return header.ljust(4096, b"\0") + raw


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
        add("HUEZA_E.DOC", dos_text(os.path.join(kit_docs, "HUEZA.en.txt"), a.version, "ascii", "HUEZA_E.DOC"))
        add("LICENSE.TXT", dos_text(os.path.join(a.root, "LICENSE"), a.version, "ascii", "LICENSE.TXT"))
        for extra in a.extra:
            with open(extra, "rb") as f:
                add(os.path.basename(extra).upper(), f.read())

        hdm = os.path.join(a.out, base + ".hdm")
        make_fat(hdm, kit, ["-S", "1024", "-s", "1", "-f", "2", "-F", "12", "-r", "192", "-g", "2/8", "-M", "0xFE"],
                 1232)
        with open(hdm, "rb") as f:
            raw = f.read()
        if len(raw) != HDM_BYTES:
            fail(f"{hdm}: {len(raw)} bytes, not {HDM_BYTES}")
        with open(os.path.join(a.out, base + ".d88"), "wb") as f:
            f.write(d88(raw))
        with open(os.path.join(a.out, base + ".fdi"), "wb") as f:
            f.write(fdi(raw))
        make_fat(os.path.join(a.out, base + ".img"), kit, [], 1440)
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


def make_fat(path, files, geometry, kib):
    env = dict(os.environ, TZ="UTC", MTOOLS_SKIP_CHECK="1")
    if os.path.exists(path):
        os.remove(path)
    subprocess.run([tool("mkfs.fat", "dosfstools"), "-C", "--invariant", "-n", "HUEZA", *geometry, path, str(kib)],
                   check=True, stdout=subprocess.DEVNULL, env=env)
    for name, source in files:
        subprocess.run([tool("mcopy", "mtools"), "-m", "-i", path, source, "::" + name], check=True, env=env)


if __name__ == "__main__":
    main()
