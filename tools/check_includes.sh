#!/usr/bin/env bash
# Checks that includes run one way: settings/ and console/ at the bottom, screen/ and export/ on
# them and never on each other, flow/ on top, platform/ under the program implementing console/.
# Inside platform/, files/ (the files interface and the host's files) stands on no other machine;
# pc98/ (the stand-in) and disk/ (the disk images, a second implementation of files/) on files/
# and never on each other; terminal/ on pc98/; posix/ on those and the disk images; web/ the same
# but never posix/; dos/ on nothing of the others. Inside each folder they run one way too: no two
# parts (a header with its source) include each other, even through a third. The program folders
# include no system header beyond a few of the C++ library's own; disk/ of the system only the
# C++ library. The front door (frontdoor/) stands on the program, the files, the stand-in PC-98
# and the disk images, never on the terminal, POSIX or browser machines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# What each folder under src/ may include of ours, besides itself.
declare -A allowed=(
  [settings]=""
  [console]=""
  [screen]="settings console"
  [export]="settings console"
  [flow]="settings console screen export"
  [platform]="console"
  [frontdoor]="settings console screen export flow platform"
)
# The program folders as CMakeLists.txt names them, the one place they are listed.
program_folders=$(sed -n 's/^set(HUEZA_PROGRAM_FOLDERS \(.*\))$/\1/p' "$root/CMakeLists.txt")
[ -n "$program_folders" ] || { echo "CMakeLists.txt sets no HUEZA_PROGRAM_FOLDERS" >&2; exit 1; }
# What each machine under platform/ may include of the others.
declare -A machines=(
  [files]=""
  [pc98]="files"
  [disk]="files"
  [terminal]="pc98 files"
  [posix]="pc98 terminal files disk"
  [web]="pc98 terminal files disk"
  [dos]=""
)
# What the front door may include of the machines.
frontdoor_machines="files pc98 disk"
library_headers="array cstddef cstdint limits string_view type_traits utility"

status=0
count=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
for folder in "${!allowed[@]}"; do
  [ -d "$root/src/$folder" ] || continue
  while IFS= read -r file; do
    while IFS= read -r line; do
      count=$((count + 1))
      name=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"$line")
      if [[ $line =~ \< ]]; then
        if [[ " $program_folders " == *" $folder "* && " $library_headers " != *" $name "* ]]; then
          echo "${file#"$root"/}: <$name> is not for the program folders" >&2
          status=1
        fi
        # disk/ works over bytes handed in: the C++ library's headers only, no OS or C header.
        if [[ $file == "$root"/src/platform/disk/* && $name == *[./]* ]]; then
          echo "${file#"$root"/}: <$name> is not for platform/disk/" >&2
          status=1
        fi
        continue
      fi
      target=${name%%/*}
      machine=${file#"$root"/src/platform/}
      machine=${machine%%/*}
      if [[ $folder == frontdoor && $name == platform/*/* ]]; then
        included=${name#platform/}
        if [[ " $frontdoor_machines " != *" ${included%%/*} "* ]]; then
          echo "${file#"$root"/}: includes $name, against the layout" >&2
          status=1
        fi
      fi
      if [[ $folder == platform && $name == platform/*/* ]]; then
        included=${name#platform/}
        included=${included%%/*}
        if [[ $included != "$machine" && " ${machines[$machine]-} " != *" $included "* ]]; then
          echo "${file#"$root"/}: includes $name, against the layout" >&2
          status=1
        fi
      fi
      # Within one directory, the part (a header and its source share a name) this one stands on.
      if [[ "src/${name%/*}" == "$(dirname "${file#"$root"/}")" ]]; then
        from=$(basename "${file%.*}") to=$(basename "${name%.*}")
        [[ "$from" != "$to" ]] && echo "src/${name%/*} $from $to" >> "$edges"
      fi
      if [[ "$name" != */* ]]; then
        echo "${file#"$root"/}: \"$name\" names no folder" >&2
        status=1
      elif [[ "$target" != "$folder" && " ${allowed[$folder]} " != *" $target "* ]]; then
        echo "${file#"$root"/}: includes $name, against the layout" >&2
        status=1
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file" || true)
  done < <(find "$root/src/$folder" -type f \( -name '*.h' -o -name '*.cpp' \))
done
# tsort names the parts of a loop on its error output.
for dir in $(cut -d' ' -f1 "$edges" | sort -u); do
  if ! loop=$(grep "^$dir " "$edges" | cut -d' ' -f2- | tsort 2>&1 > /dev/null) || [ -n "$loop" ]; then
    echo "$dir: its parts include each other: $(grep -v 'input contains a loop' <<<"$loop" | sed 's/^tsort: //' | tr '\n' ' ')" >&2
    status=1
  fi
done
# Every machine under platform/ has its place above.
for dir in "$root"/src/platform/*/; do
  machine=$(basename "$dir")
  if [[ -z ${machines[$machine]+set} ]]; then
    echo "src/platform/$machine/ has no place in the layout" >&2
    status=1
  fi
done
# Every folder under src/ has its place above.
for dir in "$root"/src/*/; do
  folder=$(basename "$dir")
  if [[ -z ${allowed[$folder]+set} ]]; then
    echo "src/$folder/ has no place in the layout" >&2
    status=1
  fi
done
echo "includes checked: $count, $([ $status = 0 ] && echo 'all run one way' || echo FAILED)"
exit $status
