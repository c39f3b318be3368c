#!/usr/bin/env bash
# tools/check_includes.sh on a copy of the tree with one include planted that would run back up
# or make a loop: each must be caught.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plants=(
  "src/platform/disk/VolumeFiles.h platform/pc98/HostDos.h"   # the disk layer on the stand-in DOS
  "src/platform/files/DosFiles.h platform/disk/Fat.h"         # the files interface on one of its implementations
  "src/platform/pc98/HostDos.h platform/disk/VolumeFiles.h"   # the stand-in DOS on the disk layer
  "src/platform/disk/Fat.h platform/posix/HostImages.h"       # the disk layer on the host's machine
  "src/frontdoor/Target.h platform/posix/HostImages.h"        # the front door on POSIX
  "src/platform/web/PageImage.h platform/posix/HostImages.h"  # the page on POSIX
)
failures=0
for plant in "${plants[@]}"; do
  read -r file include <<<"$plant"
  rm -rf "$work/tree" && mkdir "$work/tree"
  cp -r "$root/src" "$root/tools" "$root/CMakeLists.txt" "$work/tree/"
  sed -i "0,/^#include \"/s||#include \"$include\"\n#include \"|" "$work/tree/$file"
  if "$work/tree/tools/check_includes.sh" > /dev/null 2>&1; then
    echo "not caught: $file including $include" >&2
    failures=1
  fi
done
"$root/tools/check_includes.sh" > /dev/null || { echo "the tree as it is fails the check" >&2; exit 1; }
[ $failures = 0 ] && echo "${#plants[@]} planted includes caught"
exit $failures
