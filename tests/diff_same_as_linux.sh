#!/usr/bin/env bash
# swaygen-diff.exe under wine against the Linux build: for a song and its
# fluctuated copy, the same table bytes (Shift_JIS and UTF-8), the same TSV
# and the same picture bytes, and the same refusal of two files that are not
# one song.
# Usage: diff_same_as_linux.sh LINUX_SWAYGEN SWAYGEN_DIFF_EXE WINE_RUN SONG
set -euo pipefail
export SWAYGEN_SEED=4321 SWAYGEN_CHARSET=
linux=$1 windows=$2 emulator=$3 song=$4

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
[ -n "$linux" ] || skip "no Linux build to compare with (configure with -DSWAYGEN_LINUX_PROGRAM=path/to/swaygen)"
linux_diff=$(dirname "$linux")/swaygen-diff
[ -x "$linux_diff" ] || fail "the Linux build $linux_diff is not there"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$song" song.rcp
"$linux" /V10 /S5 ALL song.rcp out.rcp >/dev/null
head -c 2000 song.rcp >cut.rcp

compare() {
  local expected_status=$1
  shift
  local linux_status=0 windows_status=0
  "$linux_diff" "$@" >linux.out 2>linux.err || linux_status=$?
  [ ! -f p.svg ] || mv p.svg linux.svg
  "$emulator" "$windows" "$@" >windows.out 2>windows.err || windows_status=$?
  [ "$linux_status" -eq "$expected_status" ] || fail "the Linux build ended with $linux_status for: $*"
  [ "$windows_status" -eq "$expected_status" ] || fail "swaygen-diff.exe ended with $windows_status for: $*"
  cmp linux.out windows.out || fail "standard output differs for: $*"
  cmp linux.err windows.err || fail "standard error differs for: $*"
  if [ -f linux.svg ]; then
    cmp linux.svg p.svg || fail "the pictures differ for: $*"
    rm -f linux.svg p.svg
  fi
}

compare 1 song.rcp out.rcp
SWAYGEN_CHARSET=UTF-8 compare 1 song.rcp out.rcp
compare 1 --tsv --svg p.svg --measures 2-3 song.rcp out.rcp
compare 0 --tsv song.rcp song.rcp
compare 2 song.rcp cut.rcp
compare 2 --frob song.rcp out.rcp
grep -q . windows.err || fail "no message on standard error"
echo "swaygen-diff.exe gives the Linux build's table, TSV, picture and messages byte for byte"
