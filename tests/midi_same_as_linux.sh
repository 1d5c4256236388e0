#!/usr/bin/env bash
# swaygen-midi.exe under wine against the Linux build: for each example song,
# the same MIDI bytes written to a file and to standard output, the same
# summary (Shift_JIS and UTF-8), and the same messages for a song it cannot
# read; and the same MIDI bytes for a song and a file whose names hold
# characters outside code page 932 (which its console text shows as "?",
# where Linux shows the bytes given).
# Usage: midi_same_as_linux.sh LINUX_SWAYGEN SWAYGEN_MIDI_EXE WINE_RUN SONG...
set -euo pipefail
export SWAYGEN_CHARSET=
linux=$1 windows=$2 emulator=$3
shift 3

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
[ -n "$linux" ] || skip "no Linux build to compare with (configure with -DSWAYGEN_LINUX_PROGRAM=path/to/swaygen)"
linux_midi=$(dirname "$linux")/swaygen-midi
[ -x "$linux_midi" ] || fail "the Linux build $linux_midi is not there"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Runs both programs with the arguments and compares their statuses, their
# texts (unless texts=no) and the MIDI file named output when there is one.
texts=yes
compare() {
  local expected_status=$1 output=$2
  shift 2
  local linux_status=0 windows_status=0
  "$linux_midi" "$@" >linux.out 2>linux.err || linux_status=$?
  [ -z "$output" ] || [ ! -f "$output" ] || mv "$output" linux.mid
  "$emulator" "$windows" "$@" >windows.out 2>windows.err || windows_status=$?
  [ -z "$output" ] || [ ! -f "$output" ] || mv "$output" windows.mid
  [ "$linux_status" -eq "$expected_status" ] || fail "the Linux build ended with $linux_status for: $*"
  [ "$windows_status" -eq "$expected_status" ] || fail "swaygen-midi.exe ended with $windows_status for: $*"
  if [ "$texts" = yes ]; then
    cmp linux.out windows.out || fail "standard output differs for: $*"
    cmp linux.err windows.err || fail "standard error differs for: $*"
  fi
  if [ -n "$output" ] && [ "$expected_status" -eq 0 ]; then
    [ -f linux.mid ] && [ -f windows.mid ] || fail "no MIDI file $output for: $*"
    cmp linux.mid windows.mid || fail "the MIDI files differ for: $*"
    rm -f linux.mid windows.mid
  fi
}

for song in "$@"; do
  name=$(basename "$song")
  cp "$song" "$name"
  cp "$song" "曲✓-$name"
  texts=no compare 0 "曲✓-$name.mid" "曲✓-$name" "曲✓-$name.mid"
  compare 0 "$name.mid" "$name" "$name.mid"
  SWAYGEN_CHARSET=UTF-8 compare 0 out.mid --loops=1 "$name" out.mid
  compare 0 "" --loops 16 "$name" -
  head -c 4 linux.out | grep -q MThd || fail "no MIDI file on standard output"
  head -c 2000 "$name" >cut.song
  compare 2 cut.mid cut.song cut.mid
  [ ! -e cut.mid ] || fail "a MIDI file of a song that cannot be read"
done
compare 2 "" --loops=17 song.rcp
grep -q . windows.err || fail "no message on standard error"
echo "swaygen-midi.exe gives the Linux build's MIDI files, summaries and messages byte for byte"
