#!/usr/bin/env python3
"""Print a C++ string literal holding the Shift-JIS bytes of each argument, with its byte length.

Used when adding a Japanese text to the program: the program stores texts as their exact bytes.
"""
import sys


def literal(text: str) -> str:
    out, after_escape = "", False
    for byte in text.encode("cp932"):
        ch = chr(byte)
        if byte >= 0x80:
            out += "\\x%02X" % byte
            after_escape = True
            continue
        if after_escape and ch in "0123456789abcdefABCDEF":
            out += '" "'  # a hex escape would swallow this digit
        out += "\\" + ch if ch in '"\\' else ch
        after_escape = False
    return '"' + out + '"'


for arg in sys.argv[1:]:
    print(f"{literal(arg)}  // {arg} ({len(arg.encode('cp932'))} bytes)")
