#!/usr/bin/env bash
# swaygen.exe under wine against the Linux build, on the example song: the
# same console text with CR LF line ends, and the same output file for the
# same seed. The seed is the clock's second at the start of the file pass; the
# Windows run's second is bracketed by reading the clock before and after it,
# and the Linux build runs under faketime at each second of that bracket: one
# of those runs must give the Windows run's file, and a run one second later
# a different one, so the seed is what made them equal.
# Then both run with SWAYGEN_SEED, which must give one file for one seed.
# Usage: same_as_linux.sh LINUX_SWAYGEN SWAYGEN_EXE WINE_RUN SONG
set -euo pipefail
# The clock seeds the first runs, and every text is in Shift_JIS.
export SWAYGEN_SEED= SWAYGEN_CHARSET=
linux=$1 windows=$2 emulator=$3 song=$4

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
[ -n "$linux" ] || skip "no Linux build to compare with (configure with -DSWAYGEN_LINUX_PROGRAM=path/to/swaygen)"
[ -x "$linux" ] || fail "the Linux build $linux is not there"
command -v faketime >/dev/null || skip "faketime is not installed (Debian package faketime)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$song" demo.rcp
args=(/V10 /S4 /P2 ALL demo.rcp out.rcp)

# A Linux run with the clock at second $1; leaves linux-$1.rcp and linux-$1.txt.
linux_run() {
  TZ=UTC faketime -f "@$(TZ=UTC date -d "@$1" '+%F %T')" "$linux" "${args[@]}" >"linux-$1.txt" </dev/null ||
    fail "the Linux build ended with status $?"
  mv out.rcp "linux-$1.rcp"
}

before=$(date +%s)
status=0
"$emulator" "$windows" "${args[@]}" >windows.txt </dev/null || status=$?
after=$(date +%s)
[ "$status" -eq 0 ] || fail "swaygen.exe ended with status $status"
mv out.rcp windows.rcp
! cmp -s windows.rcp demo.rcp || fail "swaygen.exe changed no note"

matched=
for ((second = before; second <= after; ++second)); do
  linux_run "$second"
  cmp -s "linux-$second.rcp" windows.rcp && matched=$second
done
[ -n "$matched" ] || fail "no Linux run at a second from $before to $after gives the file of swaygen.exe"
linux_run $((matched + 1))
! cmp -s "linux-$((matched + 1)).rcp" windows.rcp || fail "the seed makes no difference to the file"

sed 's/$/\r/' "linux-$matched.txt" | cmp - windows.txt || fail "the console text differs from the Linux text with CR LF line ends"
grep -q $'\r$' windows.txt || fail "the console text has no CR LF line end"

for seed in 1234 4321; do
  SWAYGEN_SEED=$seed "$emulator" "$windows" "${args[@]}" >windows-seeded.txt </dev/null ||
    fail "swaygen.exe with SWAYGEN_SEED=$seed ended with status $?"
  mv out.rcp "windows-$seed.rcp"
  SWAYGEN_SEED=$seed "$linux" "${args[@]}" >linux-seeded.txt </dev/null ||
    fail "the Linux build with SWAYGEN_SEED=$seed ended with status $?"
  cmp -s out.rcp "windows-$seed.rcp" || fail "SWAYGEN_SEED=$seed gives swaygen.exe another file than the Linux build"
  sed 's/$/\r/' linux-seeded.txt | cmp -s - windows-seeded.txt ||
    fail "with SWAYGEN_SEED=$seed the console text differs from the Linux text with CR LF line ends"
done
! cmp -s windows-1234.rcp windows-4321.rcp || fail "SWAYGEN_SEED makes no difference to the file"

echo "swaygen.exe gives the Linux build's file for SWAYGEN_SEED 1234 and 4321, and for seed $((matched & 0xFFFF)) (clock $matched)," \
  "and its console text ($(wc -l <windows.txt) lines) with CR LF line ends"
