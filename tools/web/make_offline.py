#!/usr/bin/env python3
"""Writes the script that lets the page run from a file: URL, where a page may fetch nothing:

  make_offline.py --out hueza-offline.js --site DIR NAME...

Each NAME (a path under DIR, as the page asks for it) is carried as base64 in one object,
window.huezaFiles; the page reads its files from there when it was opened from a file.
"""
import argparse
import base64
import json
import os


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--site", required=True)
    ap.add_argument("names", nargs="+")
    args = ap.parse_args()
    files = {}
    for name in args.names:
        with open(os.path.join(args.site, name), "rb") as f:
            files[name] = base64.b64encode(f.read()).decode("ascii")
    with open(args.out, "w", encoding="ascii") as f:
        f.write("// Written by tools/web/make_offline.py: the page's files for a page opened from a file.\n")
        f.write("window.huezaFiles = %s;\n" % json.dumps(files, indent=0))


if __name__ == "__main__":
    main()
