#!/usr/bin/env bash
# swaygen-diff's picture of the example song and swaygen's output for it,
# rendered to PNG by librsvg (rsvg-convert, Debian package librsvg2-bin): it
# must render, at its width, and not be blank. Skipped where rsvg-convert or
# python3 is missing, unless CI is set (.ci/run installs both).
# Usage: render_picture.sh SWAYGEN SWAYGEN_DIFF SONG OUTPUT_PNG
set -euo pipefail
swaygen=$1 swaygen_diff=$2 song=$3 png=$4

for tool in rsvg-convert python3; do
  if ! command -v "$tool" >/dev/null; then
    [ -n "${CI:-}" ] && { echo "FAILED: $tool is not installed"; exit 1; }
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$song" "$work/song.rcp"
(cd "$work" && SWAYGEN_SEED=2026 "$swaygen" /V10 /S5 ALL song.rcp out.rcp >/dev/null) ||
  { echo "FAILED: swaygen ended with status $?"; exit 1; }
status=0
"$swaygen_diff" --svg "$work/changes.svg" "$work/song.rcp" "$work/out.rcp" >/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "FAILED: swaygen-diff ended with status $status"; exit 1; }
rsvg-convert --format png --output "$png" "$work/changes.svg"
python3 "$(dirname "$0")/png_not_blank.py" "$png" 1200
