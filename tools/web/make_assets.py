#!/usr/bin/env python3
"""Writes what the browser build needs from Debian's unifont and Python's code page 932:

  make_assets.py --hex unifont_jp.hex --hex unifont.hex --texts SOURCE... --font FIRST.bin
                 --more-font REST.bin --table OUT.cpp

The font holds a bitmap for every character the PC-98 screen can show (the code page's
repertoire, the NEC box pieces, the ANK symbols), taken from the first .hex file that has it.
It comes in two files, so that the page's first screen waits only for the small one: FIRST has
every character but the kanji, and the kanji of the program's own texts (the Shift-JIS bytes of
the string literals in the SOURCE files); REST has the other kanji. Each file's layout, little-endian: u32 count; count u16 code points, ascending; count u8 widths (8 or 16);
then the bitmaps in the same order, 16 rows of one byte (width 8) or two bytes (width 16).

The table (C++, declared in src/platform/web/Cp932Table.h) is for the browser's code page conversion. It gives what glibc's iconv gives for
CP932: decoding as Python's cp932 codec; encoding prefers, of the codes that decode to a character,
the lowest outside rows EDh and EEh (NEC's copies of IBM's extensions), and takes a few characters
glibc also maps one way only.
"""
import argparse
import re
import struct

LEADS = list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD))
TRAILS = range(0x40, 0xFD)
# Characters glibc encodes that do not decode back to themselves.
ONE_WAY = {0x00A2: 0x8191, 0x00A3: 0x8192, 0x00A5: 0x5C, 0x00AC: 0x81CA, 0x2014: 0x815C,
           0x2016: 0x8161, 0x203E: 0x7E, 0x2212: 0x817C, 0x301C: 0x8160}
# What the PC-98 shows besides the code page: the ANK symbols and the NEC box pieces.
EXTRA = [0xA5, 0x2190, 0x2191, 0x2192, 0x2193, 0x256D, 0x256E, 0x256F, 0x2570, 0x30FB] + \
        list(range(0x2500, 0x254C)) + list(range(0x20, 0x7F)) + list(range(0xFF61, 0xFFA0))


def decode_table():
    table = []
    for lead in LEADS:
        for trail in TRAILS:
            try:
                text = bytes([lead, trail]).decode("cp932")
                table.append(ord(text) if len(text) == 1 else 0)
            except UnicodeDecodeError:
                table.append(0)
    return table


def encode_table(decoded):
    codes = {}
    for i, cp in enumerate(decoded):
        if cp == 0:
            continue
        code = LEADS[i // len(TRAILS)] * 256 + TRAILS[i % len(TRAILS)]
        codes.setdefault(cp, []).append(code)
    best = {}
    for cp, found in codes.items():
        outside = [c for c in sorted(found) if not 0xED00 <= c < 0xEF00]
        best[cp] = (outside or sorted(found))[0]
    best.update(ONE_WAY)
    return sorted(best.items())


def read_hex(paths):
    glyphs = {}
    for path in paths:
        with open(path, encoding="ascii") as f:
            for line in f:
                cp, _, bits = line.strip().partition(":")
                cp = int(cp, 16)
                if cp <= 0xFFFF and cp not in glyphs:
                    glyphs[cp] = bytes.fromhex(bits)
    return glyphs


def is_kanji(cp):
    return 0x3400 <= cp < 0xA000 or 0xF900 <= cp < 0xFB00


def text_characters(paths):
    """The characters of the C++ string literals in these files, their escapes read as bytes."""
    found = set()
    escapes = {"n": 10, "t": 9, "r": 13, "0": 0}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', source):
            data, i = bytearray(), 0
            while i < len(literal):
                if literal[i] != "\\":
                    data += literal[i].encode("utf-8")
                    i += 1
                elif literal[i + 1] == "x":
                    digits = re.match(r"[0-9A-Fa-f]+", literal[i + 2:]).group(0)
                    data.append(int(digits, 16) & 0xFF)
                    i += 2 + len(digits)
                else:
                    data.append(escapes.get(literal[i + 1], ord(literal[i + 1])) & 0xFF)
                    i += 2
            found |= {ord(c) for c in bytes(data).decode("cp932", errors="ignore")}
    return found


def write_font(path, codes, glyphs):
    with open(path, "wb") as f:
        f.write(struct.pack("<I", len(codes)))
        f.write(struct.pack("<%dH" % len(codes), *codes))
        f.write(bytes(8 if len(glyphs[c]) == 16 else 16 for c in codes))
        for c in codes:
            f.write(glyphs[c])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--hex", action="append", required=True)
    ap.add_argument("--texts", nargs="+", required=True)
    ap.add_argument("--font", required=True)
    ap.add_argument("--more-font", required=True)
    ap.add_argument("--table", required=True)
    args = ap.parse_args()

    decoded = decode_table()
    encoded = encode_table(decoded)
    with open(args.table, "w", encoding="ascii") as f:
        f.write("// Written by tools/web/make_assets.py.\n")
        f.write('#include "platform/web/Cp932Table.h"\n\nnamespace hueza {\n\n')
        f.write("const char16_t Cp932DecodeTable[Cp932Leads * Cp932Trails] = {\n")
        for i in range(0, len(decoded), 12):
            f.write("    " + " ".join("0x%04X," % c for c in decoded[i:i + 12]) + "\n")
        f.write("};\n\n")
        f.write("const size_t Cp932EncodeCount = %d;\n" % len(encoded))
        f.write("const Cp932Pair Cp932EncodeTable[%d] = {\n" % len(encoded))
        for i in range(0, len(encoded), 6):
            f.write("    " + " ".join("{0x%04X, 0x%04X}," % e for e in encoded[i:i + 6]) + "\n")
        f.write("};\n\n}  // namespace hueza\n")

    wanted = sorted({c for c in decoded if c} | set(EXTRA))
    glyphs = read_hex(args.hex)
    shown = [c for c in wanted if c in glyphs]
    texts = text_characters(args.texts)
    first = [c for c in shown if not is_kanji(c) or c in texts]
    write_font(args.font, first, glyphs)
    write_font(args.more_font, [c for c in shown if is_kanji(c) and c not in texts], glyphs)
    print("font: %d glyphs (%d for the first screen), %d characters without one" %
          (len(shown), len(first), len(wanted) - len(shown)))


if __name__ == "__main__":
    main()
