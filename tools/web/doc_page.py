#!/usr/bin/env python3
"""Writes a kit document as a page of its own, so that a browser shows it in its encoding, from a
server or from a file alike, marked with its language:
doc_page.py --version V --language LANG IN.txt OUT.html"""
import argparse
import html


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--version", required=True)
    ap.add_argument("--language", required=True)
    ap.add_argument("source")
    ap.add_argument("out")
    a = ap.parse_args()
    with open(a.source, encoding="utf-8") as f:
        text = f.read().replace("@VERSION@", a.version)
    title = html.escape(text.splitlines()[0])
    with open(a.out, "w", encoding="utf-8") as f:
        f.write('<!DOCTYPE html>\n<html lang="%s">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n'
                % (html.escape(a.language), title))
        f.write('<meta name="viewport" content="width=device-width, initial-scale=1">\n')
        f.write("<style>html { background: #000; color: #ccc; } pre { white-space: pre-wrap; margin: 1em auto; "
                "max-width: 80ch; font: 15px/1.5 monospace; }</style>\n</head>\n<body>\n")
        f.write("<pre>%s</pre>\n</body>\n</html>\n" % html.escape(text))


if __name__ == "__main__":
    main()
