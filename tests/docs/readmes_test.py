#!/usr/bin/env python3
"""README.md and README.ja.md name the same version and the same release files, and that version
is the project's, as the changelog's latest entry is.

  readmes_test.py SOURCE_DIR VERSION
"""
import re
import sys

root, version = sys.argv[1:3]
failures = []
# The files a user takes: the kit's, and the release artefacts with the version in their names.
Names = re.compile(r"\b(?:HUEZA(?:_E)?\.(?:COM|DOC)|LICENSE\.TXT|hueza[-_]\d+(?:\.\d+)*[-_][\w.]*\w)")


def named(path):
    with open(f"{root}/{path}", encoding="utf-8") as f:
        text = f.read()
    files = set(Names.findall(text))
    versions = set(re.findall(r"hueza[-_](\d+(?:\.\d+)*)[-_]", text))
    versions |= set(re.findall(r"HUEZA (?:自身の版は|'s own version is )(\d+(?:\.\d+)*)", text))
    return files, versions


en_files, en_versions = named("README.md")
ja_files, ja_versions = named("README.ja.md")
if en_files != ja_files:
    failures.append(f"files named only in README.md: {sorted(en_files - ja_files)}, "
                    f"only in README.ja.md: {sorted(ja_files - en_files)}")
for readme, versions in (("README.md", en_versions), ("README.ja.md", ja_versions)):
    if versions != {version}:
        failures.append(f"{readme} names the versions {sorted(versions)}, the project's is {version}")
with open(f"{root}/doc/changelog", encoding="utf-8") as f:
    latest = re.match(r"hueza \(([^)]*)\)", f.readline())
if not latest or latest.group(1) != version:
    failures.append(f"doc/changelog's latest entry is {latest.group(1) if latest else '?'}, the project's version {version}")
if failures:
    sys.exit("\n".join(failures))
print(f"both READMEs: version {version}, {len(en_files)} release files")
