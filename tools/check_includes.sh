#!/usr/bin/env bash
# Checks that includes run one way: settings/ and console/ at the bottom, screen/ and export/ on
# them and never on each other, flow/ on top, platform/ under the program implementing console/.
# The program folders include no system header beyond a few of the C++ library's own.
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
)
program_folders="settings console screen export flow"
library_headers="array cstddef cstdint limits string_view type_traits utility"

status=0
count=0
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
        continue
      fi
      target=${name%%/*}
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
