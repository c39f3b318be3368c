#!/usr/bin/env python3
"""The Japanese manual page with a break point (\\:) after each wide character, as groff 1.22
breaks lines only at spaces, which Japanese does not have: never before closing punctuation or
after opening, and not in the title or the section headings (man's index reads those)."""
import sys
import unicodedata

CLOSING = set("。、）」』：，．・ー〜")
OPENING = set("（「『")


def wide(c):
    return unicodedata.east_asian_width(c) in "WF"


def with_breaks(line):
    if line.startswith((".TH", ".SH", ".SS", '.\\"')):
        return line
    out = []
    for i, c in enumerate(line):
        out.append(c)
        following = line[i + 1] if i + 1 < len(line) else ""
        if wide(c) and c not in OPENING and following and following not in CLOSING and following != "\\":
            out.append("\\:")
    return "".join(out)


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        lines = f.read().split("\n")
    with open(target, "w", encoding="utf-8") as f:
        f.write("\n".join(with_breaks(line) for line in lines))


main()
