#!/usr/bin/env python3
"""The figures of HUEZA.COM that the READMEs and the kit's documents give are those of the build:
its size in bytes and in KB, where its memory ends (the stack top, from the linker's symbol) and
the free memory that asks for.

  figures_test.py SOURCE_DIR HUEZA.COM HUEZA.elf NM
"""
import os
import re
import subprocess
import sys

root, com, elf, nm = sys.argv[1:5]
size = os.path.getsize(com)
symbols = subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout
top = int(re.search(r"^([0-9a-fA-F]+) \w __stack_top$", symbols, re.M).group(1), 16)
# As the build prints them (cmake/HuezaComSize.cmake): tenths of a KB, rounded.
tenths = (size * 10 + 512) // 1024
kb = f"{tenths // 10}.{tenths % 10}"
memory_kb = str(round(top / 1024))
failures = []


def read(path):
    with open(f"{root}/{path}", encoding="utf-8") as f:
        return f.read()


def expect(path, pattern, wanted, what):
    found = re.findall(pattern, read(path))
    if not found:
        failures.append(f"{path}: no {what} (pattern {pattern!r})")
    for figure in found:
        if figure != wanted:
            failures.append(f"{path}: {what} is {figure}, the build's is {wanted}")


expect("README.md", r"HUEZA\.COM file size[^|]*\| (\d+) bytes", str(size), "HUEZA.COM's size")
expect("README.md", r"HUEZA\.COM file size[^|]*\| \d+ bytes \(([\d.]+) KB\)", kb, "HUEZA.COM's size in KB")
expect("README.md", r"the program \(([\d.]+) KB\)", kb, "the program's size in KB")
expect("README.md", r"memory from the PSP to the stack top[^|]*\| ([0-9A-F]+)h", f"{top:X}", "the stack top")
expect("README.md", r"stack top[^|]*\| [0-9A-F]+h = (\d+) bytes", str(top), "the memory in bytes")
expect("README.md", r"About (\d+) KB of free memory", memory_kb, "the free memory")
expect("README.ja.md", r"空きメモリ約 (\d+) KB", memory_kb, "the free memory")
for doc in ("doc/kit/HUEZA.en.txt", "doc/kit/HUEZA.ja.txt"):
    expect(doc, r"(?:About|約) (\d+) KB", memory_kb, "the free memory")
    expect(doc, r"(?:its|HUEZA に) (\d+) KB", memory_kb, "the memory DOS could not give")
if failures:
    sys.exit("\n".join(failures))
print(f"HUEZA.COM: {size} bytes ({kb} KB), memory to {top:X}h ({memory_kb} KB), as the documents say")
