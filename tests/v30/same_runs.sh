#!/usr/bin/env bash
# The CPU emulator bed's tests on the V30 build, then the bed's recordings of every run (what DOS
# and the BIOS were asked, ports, screen, files, stamps) held against today's 386 build's.
#   tests/v30/same_runs.sh PYTHON V30.COM V30.elf 386.COM 386.elf HOST MAKE_TARGET V30_PROBE.COM 386_PROBE.COM
# (each build's start-up probe). Only the runs about the CPU check differ by design: the 386 build
# refuses an 8086 or a 286.
set -euo pipefail
python=$1 v30=$2 v30_elf=$3 i386=$4 i386_elf=$5 host=$6 make_target=$7 probe=$8 i386_probe=$9
bed=$(cd "$(dirname "$0")/../dos" && pwd)/unicorn_test.py
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mkdir "$out/v30" "$out/386"
HUEZA_RECORD_DIR=$out/v30 "$python" "$bed" "$v30" "$v30_elf" "$host" "$make_target" "$probe"
HUEZA_RECORD_DIR=$out/386 "$python" "$bed" "$i386" "$i386_elf" "$host" "$make_target" "$i386_probe" > "$out/386.log" 2>&1 ||
  { cat "$out/386.log"; exit 1; }
rm -f "$out"/*/dos.test_an_8086_or_a_286_gets_the_message_and_nothing_else.log \
  "$out"/*/dos.test_the_v30_build_runs_on_an_8086_and_a_286_alike.log
if ! diff -r "$out/386" "$out/v30" > "$out/diff"; then
  head -40 "$out/diff"
  echo "the V30 build's runs differ from the 386 build's"
  exit 1
fi
echo "recordings of $(cat "$out"/v30/*.log | grep -c '^----$') runs in $(ls "$out/v30" | wc -l) tests equal to the 386 build's"
