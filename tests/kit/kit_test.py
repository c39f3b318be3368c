#!/usr/bin/env python3
"""The PC-98 kit as a user gets it: the same bytes from two runs, the release date on every file,
the documents as a PC-98 shows them, the containers around the same raw floppy, and documents
that would not show refused.

  kit_test.py MAKE_KIT HUEZA.COM SOURCE_DIR VERSION
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

make_kit, com, root, version = sys.argv[1:5]
base = f"hueza-{version}-pc98"
Epoch = 1766232000  # 2025-12-20 12:00:00 UTC
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def run_kit(out, epoch, tz="UTC", kit_root=root, extra=()):
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch), TZ=tz)
    return subprocess.run([sys.executable, make_kit, "--version", version, "--com", com, "--root", kit_root,
                           "--out", out, *(a for e in extra for a in ("--extra", e))], env=env, capture_output=True,
                          text=True)


def root_entries(raw):
    bps, reserved, fats, entries = struct.unpack_from("<H", raw, 11)[0], struct.unpack_from("<H", raw, 14)[0], raw[16], \
        struct.unpack_from("<H", raw, 17)[0]
    per_fat = struct.unpack_from("<H", raw, 22)[0]
    start = (reserved + fats * per_fat) * bps
    out = {}
    for i in range(entries):
        e = raw[start + 32 * i:start + 32 * i + 32]
        if e[0] == 0:
            break
        if e[0] == 0xE5 or e[11] & 0x08:
            continue
        name = e[:8].decode().rstrip() + ("." + e[8:11].decode().rstrip() if e[8:11].strip() else "")
        out[name] = struct.unpack_from("<HH", e, 22)
    return out


def dos_stamp(epoch):
    t = time.gmtime(epoch)
    return (t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec // 2, (t.tm_year - 1980) << 9 | t.tm_mon << 5 | t.tm_mday)


with tempfile.TemporaryDirectory() as tmp:
    first, second, later = (os.path.join(tmp, d) for d in ("first", "second", "later"))
    for out, epoch, tz in ((first, Epoch, "UTC"), (second, Epoch, "Asia/Tokyo"), (later, Epoch + 86400, "UTC")):
        r = run_kit(out, epoch, tz)
        if not check(r.returncode == 0, f"make_kit failed: {r.stderr.strip()}"):
            sys.exit("\n".join(failures))
        time.sleep(1.1)  # a second run in another second, as a clock read by mistake would show
    names = sorted(os.listdir(first))
    check(names == sorted(["HUEZA.COM", "HUEZA.DOC", "HUEZA_E.DOC", "LICENSE.TXT"] +
                          [f"{base}.{s}" for s in ("hdm", "d88", "fdi", "img", "zip")]), f"the kit: {names}")
    for name in names:
        a, b = (open(os.path.join(d, name), "rb").read() for d in (first, second))
        check(a == b, f"{name}: two runs on the same commit differ")
    for s in ("hdm", "d88", "fdi", "img", "zip"):
        a, b = (open(os.path.join(d, f"{base}.{s}"), "rb").read() for d in (first, later))
        check(a != b, f"{base}.{s}: the same for another release date")

    kit = {n: open(os.path.join(first, n), "rb").read() for n in ("HUEZA.COM", "HUEZA.DOC", "HUEZA_E.DOC", "LICENSE.TXT")}
    check(kit["HUEZA.COM"] == open(com, "rb").read(), "HUEZA.COM is not the build's")
    for name in ("HUEZA.DOC", "HUEZA_E.DOC", "LICENSE.TXT"):
        data = kit[name]
        check(data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n"), f"{name}: not CR LF throughout")
        text = data.decode("shift_jis")
        for number, line in enumerate(data.split(b"\r\n"), 1):
            check(len(line) <= 78, f"{name}:{number}: {len(line)} bytes, wider than a PC-98 line")
        check(version in text or name == "LICENSE.TXT", f"{name}: no version {version}")
    check(any(ord(c) > 0x3000 for c in kit["HUEZA.DOC"].decode("shift_jis")), "HUEZA.DOC has no Japanese")
    check(b"QK98.COM 2.42" in kit["HUEZA.DOC"] and b"QK98.COM 2.42" in kit["HUEZA_E.DOC"],
          "the documents do not name the file manager's version")

    raw = open(os.path.join(first, f"{base}.hdm"), "rb").read()
    check(len(raw) == 77 * 2 * 8 * 1024, f".hdm: {len(raw)} bytes")
    check(struct.unpack_from("<HBHBHHBHHH", raw, 11) == (1024, 1, 1, 2, 192, 1232, 0xFE, 2, 8, 2),
          f".hdm: boot sector {struct.unpack_from('<HBHBHHBHHH', raw, 11)}")
    fdi = open(os.path.join(first, f"{base}.fdi"), "rb").read()
    check(struct.unpack_from("<8I", fdi) == (0, 0x90, 4096, len(raw), 1024, 8, 2, 77) and fdi[4096:] == raw,
          ".fdi: not the header and the raw floppy")
    d88 = open(os.path.join(first, f"{base}.d88"), "rb").read()
    check(d88[0x1B] == 0x20 and struct.unpack_from("<I", d88, 0x1C)[0] == len(d88), ".d88: media or size")
    sectors = bytearray()
    for t in range(154):
        offset = struct.unpack_from("<I", d88, 0x20 + 4 * t)[0]
        for r in range(8):
            c, h, number, n, count, density, deleted, status = struct.unpack_from("<BBBBHBBB", d88, offset)
            size = struct.unpack_from("<H", d88, offset + 14)[0]
            check((c, h, number, n, count, size) == (t // 2, t % 2, r + 1, 3, 8, 1024),
                  f".d88: track {t} sector {r}: {(c, h, number, n, count, size)}")
            sectors += d88[offset + 16:offset + 16 + size]
            offset += 16 + size
    check(bytes(sectors) == raw, ".d88: its sectors are not the raw floppy's")
    check(struct.unpack_from("<I", d88, 0x20 + 4 * 154)[0] == 0, ".d88: a track past the last")

    img = open(os.path.join(first, f"{base}.img"), "rb").read()
    check(len(img) == 1474560, f".img: {len(img)} bytes")
    for image, what in ((raw, ".hdm"), (img, ".img")):
        entries = root_entries(image)
        check(sorted(entries) == sorted(kit), f"{what}: files {sorted(entries)}")
        for name, stamp in entries.items():
            check(stamp == dos_stamp(Epoch), f"{what}: {name} dated {stamp}, not the release's {dos_stamp(Epoch)}")
        # mtools reads the files back as they went on
        for name, data in kit.items():
            with tempfile.NamedTemporaryFile(suffix=what) as f:
                f.write(image)
                f.flush()
                back = subprocess.run(["mcopy", "-n", "-i", f.name, "::" + name, "-"], capture_output=True).stdout
            check(back == data, f"{what}: {name} reads back otherwise")
    with zipfile.ZipFile(os.path.join(first, f"{base}.zip")) as z:
        check(sorted(z.namelist()) == sorted(kit), f".zip: {z.namelist()}")
        for info in z.infolist():
            check(info.date_time == time.gmtime(Epoch)[:6], f".zip: {info.filename} dated {info.date_time}")
            check(z.read(info) == kit[info.filename], f".zip: {info.filename} differs")

    # A further file (the web page, say) goes onto the images and into the zip beside the others.
    page = os.path.join(tmp, "web.zip")
    with open(page, "wb") as f:
        f.write(b"PK page")
    r = run_kit(os.path.join(tmp, "extra"), Epoch, extra=[page])
    if check(r.returncode == 0, f"make_kit --extra failed: {r.stderr.strip()}"):
        with open(os.path.join(tmp, "extra", f"{base}.hdm"), "rb") as f:
            check("WEB.ZIP" in root_entries(f.read()), "--extra: WEB.ZIP is not on the floppy")
        with zipfile.ZipFile(os.path.join(tmp, "extra", f"{base}.zip")) as z:
            check(z.read("WEB.ZIP") == b"PK page", "--extra: WEB.ZIP is not in the zip")

    # A document the PC-98 would not show as written is refused with its file and line.
    for text, refusal in (("x" * 79, "wider than 78"), ("\u3042" * 40, "wider than 78"), ("\u2460", "no shift_jis form")):
        bad = os.path.join(tmp, "bad")
        shutil.rmtree(bad, ignore_errors=True)
        os.makedirs(os.path.join(bad, "doc", "kit"))
        shutil.copy(os.path.join(root, "LICENSE"), bad)
        shutil.copy(os.path.join(root, "doc", "kit", "HUEZA.en.txt"), os.path.join(bad, "doc", "kit"))
        with open(os.path.join(bad, "doc", "kit", "HUEZA.ja.txt"), "w", encoding="utf-8") as f:
            f.write("HUEZA\n" + text + "\n")
        r = run_kit(os.path.join(tmp, "bad-out"), Epoch, kit_root=bad)
        check(r.returncode != 0 and "HUEZA.ja.txt:2:" in r.stderr and refusal in r.stderr,
              f"a document line {text!r}: {r.returncode} {r.stderr.strip()}")

if failures:
    sys.exit("\n".join(failures))
print("the kit: reproducible, dated, shown as on a PC-98")
