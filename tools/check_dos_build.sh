#!/usr/bin/env bash
# Compiles the program folders as 16-bit real-mode code (compile only), so they stay buildable
# for MS-DOS on the PC-98: no OS headers, no heap, no exceptions, nothing from libgcc.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
flags=(-std=c++20 -m16 -march=i386 -mtune=i386 -Os -ffreestanding -fno-exceptions -fno-rtti
  -fno-threadsafe-statics -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pic -fno-pie
  -fno-stack-protector -fcf-protection=none -mno-sse -mno-mmx -mno-80387 -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections -fno-builtin -fno-delete-null-pointer-checks --param=min-pagesize=0
  -Wall -Wextra -Werror -I"$root/src")
# The program folders as CMakeLists.txt names them, the one place they are listed.
read -ra folders <<<"$(sed -n 's/^set(HUEZA_PROGRAM_FOLDERS \(.*\))$/\1/p' "$root/CMakeLists.txt")"
[ ${#folders[@]} -gt 0 ] || { echo "CMakeLists.txt sets no HUEZA_PROGRAM_FOLDERS" >&2; exit 1; }
status=0
count=0
sources=()
for folder in "${folders[@]}"; do sources+=("$root/src/$folder"/*.cpp); done
for file in "${sources[@]}"; do
  # The flags are GCC's (-m16 and its parameters), whatever CXX the host build uses.
  if ! "${HUEZA_DOS_CXX:-g++}" "${flags[@]}" -c "$file" -o "$out/$(basename "$file").o"; then
    echo "16-bit build failed: $file" >&2
    status=1
  fi
  count=$((count + 1))
done
# Nothing may need the C++ run-time's heap or exception support.
if nm -u "$out"/*.o | grep -E '_Znw|_Znaj|_Znwj|__cxa_throw|__cxa_allocate|_Unwind|malloc' ; then
  echo "the program code needs a heap or exception support" >&2
  status=1
fi
echo "16-bit compile of $count program files: $([ $status = 0 ] && echo ok || echo FAILED)"
exit $status
