#!/bin/sh
# Makes doc/screenshot.png, the picture in the README, from HUEZA's real output: the demo target
# with the colour samples on ([A]), read back from an 80 x 25 pseudo-terminal.
set -e
cd "$(dirname "$0")/.."
tools/setup/ensure run screenshot
cmake -S . -B build > /dev/null
cmake --build build -j 8 --target hueza demo > /dev/null
# Debian's own Python, which has the packages just installed.
/usr/bin/python3 tools/screenshot.py build/hueza build/demo/QK98.COM doc/screenshot.png a
