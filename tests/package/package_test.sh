#!/usr/bin/env bash
# The Debian package as Debian's own checker sees it, and against cmake --install: the same files,
# the program stripped, the manual page compressed.
#   package_test.sh DEB BUILD_DIR [WEB_SITE]   WEB_SITE: the page the package was configured to take
set -euo pipefail
deb=$1 build=$2 site=${3:-}
status=0
fail() { echo "$*" >&2; status=1; }

if command -v lintian > /dev/null; then
  # Errors fail; the warnings kept are listed in CONTRIBUTING.
  report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  [ -z "$report" ] || echo "$report"
  if grep -q '^E: ' <<<"$report"; then fail "lintian reports errors"; fi
else
  fail "lintian not found (Debian package lintian)"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/usr" > /dev/null
installed=$(cd "$tmp" && find usr -type f | sort)
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
[ "$installed" = "$packaged" ] || fail "cmake --install and the package differ:
$(diff <(echo "$installed") <(echo "$packaged"))"

dpkg-deb -x "$deb" "$tmp/deb"
if readelf -S "$tmp/deb/usr/bin/hueza" | grep -q '\.symtab'; then fail "usr/bin/hueza is not stripped"; fi
gzip -t "$tmp/deb/usr/share/man/man1/hueza.1.gz" || fail "the manual page is not compressed"
gzip -t "$tmp/deb/usr/share/man/ja/man1/hueza.1.gz" || fail "the Japanese manual page is not compressed"
# The installed catalogue, found from the program's own place, under a Japanese locale.
if locale -a 2> /dev/null | grep -qix 'ja_JP.utf-\?8'; then
  # Read whole: a head(1) that stops early would end hueza with SIGPIPE, and this script with it.
  help=$(LANGUAGE= LC_ALL= LC_MESSAGES= LANG=ja_JP.UTF-8 "$tmp/deb/usr/bin/hueza" --help)
  help=${help%%$'\n'*}
  [ "$help" = "使い方：hueza [FILE]" ] || fail "the packaged hueza --help under ja_JP.UTF-8 begins \"$help\""
fi
[ "$(dpkg-deb -f "$deb" Depends)" != "" ] || fail "no dependencies worked out"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$tmp/deb/usr/share/doc/hueza/copyright" || fail "copyright is not in the machine-readable format"
for f in HUEZA.COM HUEZA.DOC hueza-"$(dpkg-deb -f "$deb" Version)"-pc98.hdm; do
  [ -f "$tmp/deb/usr/share/hueza/$f" ] || fail "the kit's $f is not in usr/share/hueza"
done
# Something to try without a QK98.COM of one's own: the packaged program's --demo, from where the
# package put it, edits a fresh copy and never the original.
demo=$tmp/deb/usr/share/hueza/demo/QK98.COM
if [ -f "$demo" ]; then
  before=$(stat -c '%Y %s' "$demo") sum=$(sha256sum < "$demo")
  mkdir "$tmp/run"
  if copy=$(python3 "$(dirname "$0")/demo_run.py" "$tmp/deb/usr/bin/hueza" "$tmp/run"); then
    case $copy in "$tmp/run/hueza-demo."*/QK98.COM) ;; *) fail "hueza --demo named $copy, not a new folder in TMPDIR" ;; esac
    cmp -s "$copy" "$demo" || fail "hueza --demo's copy differs from usr/share/hueza/demo/QK98.COM"
  else
    fail "the packaged hueza --demo failed: $copy"
  fi
  [ "$(stat -c '%Y %s' "$demo") $(sha256sum < "$demo")" = "$before $sum" ] || fail "hueza --demo changed the original"
else
  fail "usr/share/hueza/demo/QK98.COM is not in the package"
fi
if [ -n "$site" ]; then
  # The page, whole and as the web build made it, where a browser opens it from a file.
  for f in index.html page.js hueza.js hueza.wasm hueza-font.bin hueza-font-more.bin hueza-offline.js demo/QK98.COM; do
    cmp -s "$site/$f" "$tmp/deb/usr/share/hueza/web/$f" || fail "the page's $f is not in usr/share/hueza/web as built"
  done
  grep -q '^Files: usr/share/hueza/web/hueza-font.bin' "$tmp/deb/usr/share/doc/hueza/copyright" ||
    fail "copyright does not give the font's licence"
elif [ -d "$tmp/deb/usr/share/hueza/web" ]; then
  fail "usr/share/hueza/web is there though no page was configured"
fi
[ $status = 0 ] && echo "the package: lintian without an error, the files of cmake --install, hueza --demo on a copy, Japanese from its catalogue"
exit $status
