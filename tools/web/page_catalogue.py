#!/usr/bin/env python3
"""page.js with the terminal's lines it says: each said() of the page, English as the program
writes it, with its Japanese from the catalogue (po/ja.po), in the page's Catalogue table. Fails
when a line of the page is not in the catalogue or has no Japanese there.

  page_catalogue.py PAGE_JS JA_PO OUT
"""
import ast
import json
import re
import sys

page_js, ja_po, out = sys.argv[1:4]


def catalogue(path):
    """msgid to msgstr for each entry that is neither the header nor obsolete."""
    entries, field, current = {}, None, {}

    def close():
        if current.get("msgid"):
            entries[current["msgid"]] = current.get("msgstr", "")

    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith(("msgid ", "msgstr ")):
                field, text = line.split(" ", 1)
                if field == "msgid":
                    close()
                    current = {}
                current[field] = ast.literal_eval(text)
            elif line.startswith('"') and field:
                current[field] += ast.literal_eval(line)
            else:
                field = None
    close()
    return entries


with open(page_js, encoding="utf-8") as f:
    page = f.read()
marker = "const Catalogue = {};"
if page.count(marker) != 1:
    sys.exit(f"{page_js}: no single '{marker}' to fill")
said = [ast.literal_eval(m) for m in re.findall(r'\bsaid\(("(?:[^"\\]|\\.)*")', page)]
ja = catalogue(ja_po)
missing = [s for s in said if not ja.get(s)]
if missing:
    sys.exit(f"{ja_po}: no Japanese for the page's {missing} (run tools/catalogue and translate)")
table = json.dumps({s: ja[s] for s in said}, ensure_ascii=False, sort_keys=True)
with open(out, "w", encoding="utf-8") as f:
    f.write(page.replace(marker, f"const Catalogue = {table};"))
