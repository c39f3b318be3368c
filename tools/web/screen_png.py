#!/usr/bin/env python3
"""Writes a screen's dots as a PNG of its few colours, dot for dot, and puts it into a page:

  screen_png.py --dots DOTS --size WIDTHxHEIGHT --png OUT.png --page IN.html OUT.html

DOTS holds WIDTH x HEIGHT dots of four bytes, R G B A (the alpha is taken as opaque). The PNG
is palette-based, with no gamma or colour profile, so a browser puts back the same values. The
page is IN.html with its one "first-screen.png" (in quotes) made the PNG's data: URL.
"""
import argparse
import base64
import struct
import sys
import zlib

NAME = '"first-screen.png"'


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(dots, width, height):
    colours = {}
    indices = bytearray(width * height)
    for i in range(width * height):
        indices[i] = colours.setdefault(dots[4 * i:4 * i + 3], len(colours))
    if len(colours) > 256:
        sys.exit("screen_png.py: %d colours, more than a palette holds" % len(colours))
    depth = 4 if len(colours) <= 16 else 8
    rows = bytearray()
    for y in range(height):
        row = indices[y * width:(y + 1) * width]
        rows.append(0)
        if depth == 8:
            rows += row
        else:
            rows += bytes(row[x] << 4 | (row[x + 1] if x + 1 < width else 0) for x in range(0, width, 2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 3, 0, 0, 0)) +
            chunk(b"PLTE", b"".join(colours)) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dots", required=True)
    ap.add_argument("--size", required=True)
    ap.add_argument("--png", required=True)
    ap.add_argument("--page", nargs=2, required=True, metavar=("IN", "OUT"))
    args = ap.parse_args()
    width, height = (int(n) for n in args.size.split("x"))
    with open(args.dots, "rb") as f:
        dots = f.read()
    if len(dots) != width * height * 4:
        sys.exit("screen_png.py: %s holds %d bytes, not %d" % (args.dots, len(dots), width * height * 4))
    picture = png(dots, width, height)
    with open(args.png, "wb") as f:
        f.write(picture)
    with open(args.page[0], encoding="utf-8") as f:
        page = f.read()
    if page.count(NAME) != 1:
        sys.exit("screen_png.py: %s names %s %d times, not once" % (args.page[0], NAME, page.count(NAME)))
    url = '"data:image/png;base64,%s"' % base64.b64encode(picture).decode("ascii")
    with open(args.page[1], "w", encoding="utf-8") as f:
        f.write(page.replace(NAME, url))


if __name__ == "__main__":
    main()
