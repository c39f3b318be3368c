#!/usr/bin/env python3
"""Writes a screen's dots as a PNG of its few colours, dot for dot:

  screen_png.py DOTS WIDTH HEIGHT OUT.png

DOTS holds WIDTH x HEIGHT dots of four bytes, R G B A (the alpha is taken as opaque). The PNG
is palette-based, with no gamma or colour profile, so a browser puts back the same values.
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    dots_path, width, height, out_path = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    with open(dots_path, "rb") as f:
        dots = f.read()
    if len(dots) != width * height * 4:
        sys.exit("screen_png.py: %s holds %d bytes, not %d" % (dots_path, len(dots), width * height * 4))
    colours = {}
    indices = bytearray(width * height)
    for i in range(width * height):
        rgb = dots[4 * i:4 * i + 3]
        indices[i] = colours.setdefault(rgb, len(colours))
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
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(colours)) + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(out_path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
