#!/usr/bin/python3
"""Runs HUEZA in an 80 x 25 pseudo-terminal, reads its screen back through a terminal emulator
(pyte) and draws the cells, with their colours, into a PNG. Run it through tools/screenshot.sh,
which installs what it needs.

    tools/screenshot.py HUEZA TARGET OUT.png [KEYS...]

KEYS are sent one after another once the screen is still, e.g. "a" (samples on) or "down".
"""
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import tempfile
import termios
import time

import pyte
from PIL import Image, ImageDraw, ImageFont

COLUMNS, ROWS = 80, 25
KEYS = {"down": b"\x1b[B", "up": b"\x1b[A", "right": b"\x1b[C", "left": b"\x1b[D", "esc": b"\x1b"}
# Japanese text in a Japanese terminal font; box pieces, arrows and blocks in a monospace font
# whose glyphs fill one cell, as a terminal that shows them narrow would draw them.
CJK_FONT = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"
MONO_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
FONT_SIZE = 20
SCALE = 2  # drawn at twice the size, then scaled down, for smooth edges


def read_until_still(fd, stream, quiet=0.5, limit=10.0):
    """Feeds the terminal until the program has been silent for `quiet` seconds."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return True
        try:
            data = os.read(fd, 65536)
        except OSError:  # the program has ended
            return False
        if not data:
            return False
        stream.feed(data)
    return True


def capture(hueza, target, keys):
    screen = pyte.Screen(COLUMNS, ROWS)
    stream = pyte.ByteStream(screen)
    work = tempfile.mkdtemp(prefix="hueza-shot-")
    try:
        shutil.copy(target, os.path.join(work, "QK98.COM"))
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(work)
            env = dict(os.environ, TERM="xterm-256color", COLORTERM="truecolor", LANG="C.UTF-8")
            os.execve(hueza, [hueza, "QK98.COM"], env)
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        # The whole first screen, down to the key guide's bottom line, before any key.
        end = time.monotonic() + 10
        while "└" not in "".join(c.data for c in screen.buffer[22].values()) and time.monotonic() < end:
            if not read_until_still(fd, stream, quiet=0.1, limit=0.5):
                break
        read_until_still(fd, stream)
        for key in keys:
            os.write(fd, KEYS.get(key, key.encode()))
            read_until_still(fd, stream)
        cells = [[screen.buffer[y][x] for x in range(COLUMNS)] for y in range(ROWS)]
        # Leave without saving: Esc, then N.
        os.write(fd, b"\x1b")
        time.sleep(0.2)
        os.write(fd, b"n")
        read_until_still(fd, stream, quiet=2.0, limit=5.0)  # until it has ended
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            sys.exit(f"screenshot: hueza ended with status {status:#x}")
        return cells
    finally:
        shutil.rmtree(work, ignore_errors=True)


def rgb(value, default):
    if value == "default":
        return default
    if len(value) == 6:
        try:
            return tuple(int(value[i:i + 2], 16) for i in (0, 2, 4))
        except ValueError:
            pass
    named = {"black": (0, 0, 0), "red": (255, 0, 0), "green": (0, 255, 0), "brown": (255, 255, 0),
             "yellow": (255, 255, 0), "blue": (0, 0, 255), "magenta": (255, 0, 255),
             "cyan": (0, 255, 255), "white": (255, 255, 255)}
    return named.get(value, default)


def narrow_symbol(ch):
    code = ord(ch)
    return 0x2190 <= code <= 0x21FF or 0x2500 <= code <= 0x25FF


def render(cells, out):
    size = FONT_SIZE * SCALE
    cjk = ImageFont.truetype(CJK_FONT, size)
    mono = ImageFont.truetype(MONO_FONT, size)
    cw = round(cjk.getlength("M"))
    ascent, descent = cjk.getmetrics()
    ch = ascent + descent
    margin = cw
    image = Image.new("RGB", (COLUMNS * cw + 2 * margin, ROWS * ch + 2 * margin), (0, 0, 0))
    draw = ImageDraw.Draw(image)
    for y, row in enumerate(cells):
        x = 0
        while x < COLUMNS:
            cell = row[x]
            wide = x + 1 < COLUMNS and row[x + 1].data == ""
            span = 2 if wide else 1
            fg = rgb(cell.fg, (255, 255, 255))
            bg = rgb(cell.bg, (0, 0, 0))
            if cell.reverse:
                fg, bg = bg, fg
            left, top = margin + x * cw, margin + y * ch
            draw.rectangle([left, top, left + span * cw - 1, top + ch - 1], fill=bg)
            text = cell.data
            if text.strip():
                font = mono if narrow_symbol(text) else cjk
                # Each glyph is drawn at its own width and fitted to its cells, so the grid holds.
                advance = max(1, round(font.getlength(text)))
                tile = Image.new("RGB", (advance, ch), bg)
                ImageDraw.Draw(tile).text((0, ascent), text, font=font, fill=fg, anchor="ls")
                image.paste(tile.resize((span * cw, ch), Image.LANCZOS), (left, top))
            if cell.underscore:
                draw.rectangle([left, top + ch - SCALE * 2, left + span * cw - 1, top + ch - 1], fill=fg)
            x += span
    image = image.resize((image.width // SCALE, image.height // SCALE), Image.LANCZOS)
    image.save(out, optimize=True)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    hueza, target, out = sys.argv[1:4]
    render(capture(os.path.abspath(hueza), target, sys.argv[4:]), out)
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
