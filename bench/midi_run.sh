#!/usr/bin/env bash
# Times swaygen-midi, the whole process, on the largest RCP song (36 tracks
# of 49152 event bytes) and on the same song with every track one loop that
# plays ten times (ten times as long as played), each against swaygen's own
# whole run on that song (swaygen /V10 /S5 ALL song out.rcp), alternating
# the two, and prints the median ratios of wall times and the peak memory of
# each. Targets: at most 2 times swaygen's whole run on the largest song, and
# at most 0.8 times the public C converter's time, which this script does not
# run (no other converter is run here).
#
# bench/midi_run.sh [BUILD_DIR]
#   Builds swaygen, swaygen-midi and make_big_song in build-bench/ (Release)
#   unless a folder holding them is given. RUNS=15 by default.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-15}"
build="${1:-$root/build-bench}"

need=()
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "midi_run.sh: please install ${need[*]}" >&2; exit 1; }
    export DEBIAN_FRONTEND=noninteractive
    apt-get update >/dev/null
    apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
if [ $# -eq 0 ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSWAYGEN_BUILD_BENCH=ON -DSWAYGEN_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j4 --target swaygen swaygen-midi make_big_song >/dev/null
fi
build="$(realpath "$build")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/make_big_song" big.rcp
"$build/bench/make_big_song" looped.rcp 10
echo "songs: $(stat -c %s big.rcp) and $(stat -c %s looped.rcp) bytes, 36 tracks; programs: $build"

micros() {
    local start end
    start=$EPOCHREALTIME
    "$@" >/dev/null
    end=$EPOCHREALTIME
    echo $(( (${end/./} - ${start/./}) ))
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak() { /usr/bin/time -f %M -o peak.txt "$@" >/dev/null || true; cat peak.txt; }

for song in big.rcp looped.rcp; do
    midi=("$build/swaygen-midi" "$song" played.mid)
    run=("$build/swaygen" /V10 /S5 ALL "$song" out.rcp)
    "${midi[@]}" >/dev/null; "${run[@]}" >/dev/null  # warm the page cache and the binaries
    midi_times=(); run_times=(); ratios=()
    for ((i = 0; i < runs; ++i)); do
        if ((i % 2 == 0)); then
            m=$(micros "${midi[@]}"); r=$(micros "${run[@]}")
        else
            r=$(micros "${run[@]}"); m=$(micros "${midi[@]}")
        fi
        midi_times+=("$m"); run_times+=("$r"); ratios+=("$(ratio "$m" "$r")")
    done
    midi_peaks=(); run_peaks=()
    for ((i = 0; i < 5; ++i)); do
        midi_peaks+=("$(peak "${midi[@]}")")
        run_peaks+=("$(peak "${run[@]}")")
    done
    echo "== $song: MIDI file $(stat -c %s played.mid) bytes; runs: $runs of each, alternating"
    echo "wall time, median: swaygen-midi $(median "${midi_times[@]}") us, swaygen $(median "${run_times[@]}") us"
    target="none here; 0.8 times the public converter's time is not measured"
    [ "$song" = big.rcp ] && target="at most 2"
    echo "median ratio swaygen-midi/swaygen: $(median "${ratios[@]}") (target: $target)"
    echo "peak memory: swaygen-midi $(median "${midi_peaks[@]}") KiB, swaygen $(median "${run_peaks[@]}") KiB"
done
