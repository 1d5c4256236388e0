#!/usr/bin/env bash
# Times a whole swaygen run on the largest song it takes (36 tracks of 49152
# event bytes, /V10 /S5 on every track) against a plain cp of the same file,
# alternating the two, and prints the median ratio of wall times and the peak
# memory of both. A run of swaygen without fluctuation (the file pass alone)
# is timed alongside, to tell the passes' cost from start-up and I/O.
#
# bench/whole_run.sh [SWAYGEN_BINARY]
#   Builds swaygen and make_big_song in build-bench/ (Release); a given
#   swaygen binary is timed instead of the one built. RUNS=15 by default.
#   BASELINE=path/to/other/swaygen times that binary's whole run in the same
#   alternation too (an earlier version, say), so both ratios come from one
#   run. SONG=chords times the song of chords in loops and stored measures
#   (make_big_song's chords) instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-15}"
build="$root/build-bench"

# Debian packages: Google Benchmark for the bench build, GNU time for the
# peak memory figures; installed when missing.
need=()
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "whole_run.sh: please install ${need[*]}" >&2; exit 1; }
    export DEBIAN_FRONTEND=noninteractive
    apt-get update >/dev/null
    apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSWAYGEN_BUILD_BENCH=ON -DSWAYGEN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target swaygen make_big_song >/dev/null
swaygen="$(realpath "${1:-$build/swaygen}")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/make_big_song" big.rcp ${SONG:+"$SONG"}
echo "song: ${SONG:-notes}, $(stat -c %s big.rcp) bytes, 36 tracks; swaygen: $swaygen"

whole_run() { "$swaygen" /V10 /S5 ALL big.rcp out.rcp >/dev/null; }
baseline="${BASELINE:+$(realpath "$BASELINE")}"
baseline_run() { [ -z "$baseline" ] || "$baseline" /V10 /S5 ALL big.rcp base.rcp >/dev/null; }
plain_copy() { cp big.rcp copy.rcp; }
file_pass() { "$swaygen" ALL big.rcp plain.rcp >/dev/null; }

# Wall time of one command in microseconds, from bash's own clock (no fork).
micros() {
    local start end
    start=$EPOCHREALTIME
    "$@"
    end=$EPOCHREALTIME
    echo $(( (${end/./} - ${start/./}) ))
}

whole_run; plain_copy; file_pass  # warm the page cache and the binaries
cmp -s big.rcp out.rcp && { echo "whole_run.sh: the run changed nothing" >&2; exit 1; }
cmp -s big.rcp plain.rcp || { echo "whole_run.sh: the file pass alone changed the song" >&2; exit 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
run_times=(); copy_times=(); pass_times=(); ratios=(); pass_ratios=(); base_ratios=()
baseline_run
for ((i = 0; i < runs; ++i)); do
    if ((i % 2 == 0)); then
        r=$(micros whole_run); c=$(micros plain_copy); p=$(micros file_pass); b=$(micros baseline_run)
    else
        b=$(micros baseline_run); p=$(micros file_pass); c=$(micros plain_copy); r=$(micros whole_run)
    fi
    run_times+=("$r"); copy_times+=("$c"); pass_times+=("$p")
    ratios+=("$(ratio "$r" "$c")"); pass_ratios+=("$(ratio "$p" "$c")"); base_ratios+=("$(ratio "$b" "$c")")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Peak resident memory in KiB: the median of a few runs of each.
peak() { /usr/bin/time -f %M -o peak.txt "$@" >/dev/null; cat peak.txt; }
run_peaks=(); copy_peaks=()
for ((i = 0; i < 5; ++i)); do
    run_peaks+=("$(peak "$swaygen" /V10 /S5 ALL big.rcp out.rcp)")
    copy_peaks+=("$(peak cp big.rcp copy.rcp)")
done

run_median=$(median "${run_times[@]}")
copy_median=$(median "${copy_times[@]}")
ratio=$(median "${ratios[@]}")
run_peak=$(median "${run_peaks[@]}")
copy_peak=$(median "${copy_peaks[@]}")
echo "runs: $runs of each, alternating"
echo "wall time, median: swaygen ${run_median} us, cp ${copy_median} us"
echo "median ratio swaygen/cp: $ratio (target: at most 1.3)"
echo "without fluctuation (ALL big.rcp plain.rcp): median $(median "${pass_times[@]}") us, ratio to cp $(median "${pass_ratios[@]}")"
[ -z "$baseline" ] || echo "baseline $baseline: median ratio to cp $(median "${base_ratios[@]}")"
echo "peak memory: swaygen ${run_peak} KiB, cp ${copy_peak} KiB, difference $((run_peak - copy_peak)) KiB (target: at most 1024)"
