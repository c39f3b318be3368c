#!/usr/bin/env python3
"""The Japanese manual page has the English one's sections, in the same order, and names every
option and exit status the English one names.

  manual_test.py SOURCE_DIR
"""
import re
import sys

root = sys.argv[1]


def read(name):
    with open(f"{root}/doc/{name}", encoding="utf-8") as f:
        return f.read()


english, japanese = read("hueza.1"), read("hueza.ja.1")
failures = []
# Each English heading as the Japanese page writes it.
Headings = {"NAME": "名前", "SYNOPSIS": "書式", "DESCRIPTION": "説明", "OPTIONS": "オプション", "KEYS": "キー",
            "SCRIPTING": "スクリプト", "DISK IMAGES": "ディスクイメージ", "FILES": "ファイル", "ENVIRONMENT": "環境変数",
            "EXIT STATUS": "終了コード", "EXAMPLE": "例", "BUGS": "バグ", "COPYRIGHT": "著作権", "SEE ALSO": "関連項目"}
sections = [re.findall(r"^\.SH (.*)$", page, re.M) for page in (english, japanese)]
if [Headings.get(s, s) for s in sections[0]] != sections[1]:
    failures.append(f"sections: {sections[0]} in English, {sections[1]} in Japanese")
options = [set(re.findall(r"\\-\\-[a-z][a-z\\-]*", page)) for page in (english, japanese)]
if options[0] - options[1]:
    failures.append(f"options only in English: {sorted(options[0] - options[1])}")
statuses = [re.findall(r"^\.SH (?:EXIT STATUS|終了コード)\n(?:.*\n)*?\.SH", page, re.M) for page in (english, japanese)]
numbers = [set(re.findall(r"^\.BR? (\d+)", s[0] if s else "", re.M)) for s in statuses]
if numbers[0] != numbers[1]:
    failures.append(f"exit statuses: {sorted(numbers[0])} in English, {sorted(numbers[1])} in Japanese")
if failures:
    sys.exit("\n".join(failures))
print(f"the Japanese manual: {len(sections[1])} sections, {len(options[1])} options, statuses {sorted(numbers[1])}")
