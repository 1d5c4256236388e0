#!/usr/bin/env bash
# Times swaygen-diff on the largest RCP song (36 tracks of 49152 event bytes)
# and swaygen's output for it, with the table and the picture
# (swaygen-diff big.rcp out.rcp --svg changes.svg), against swaygen's own
# whole run on that song (swaygen /V10 /S5 ALL big.rcp out.rcp), alternating
# the two, and prints the median ratio of wall times (target: at most 2) and
# the peak memory of both. The table alone (--tsv, no picture) is timed
# alongside.
#
# bench/diff_run.sh [BUILD_DIR]
#   Builds swaygen, swaygen-diff and make_big_song in build-bench/ (Release)
#   unless a folder holding them is given. RUNS=15 by default.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${RUNS:-15}"
build="${1:-$root/build-bench}"

need=()
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || { echo "diff_run.sh: please install ${need[*]}" >&2; exit 1; }
    export DEBIAN_FRONTEND=noninteractive
    apt-get update >/dev/null
    apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
if [ $# -eq 0 ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSWAYGEN_BUILD_BENCH=ON -DSWAYGEN_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j4 --target swaygen swaygen-diff make_big_song >/dev/null
fi
build="$(realpath "$build")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/make_big_song" big.rcp
SWAYGEN_SEED=1 "$build/swaygen" /V10 /S5 ALL big.rcp out.rcp >/dev/null
echo "song: $(stat -c %s big.rcp) bytes, 36 tracks; programs: $build"

diff_run() { "$build/swaygen-diff" big.rcp out.rcp --svg changes.svg >/dev/null || [ $? -eq 1 ]; }
table_only() { "$build/swaygen-diff" --tsv big.rcp out.rcp >/dev/null || [ $? -eq 1 ]; }
whole_run() { "$build/swaygen" /V10 /S5 ALL big.rcp again.rcp >/dev/null; }

micros() {
    local start end
    start=$EPOCHREALTIME
    "$@"
    end=$EPOCHREALTIME
    echo $(( (${end/./} - ${start/./}) ))
}

diff_run; table_only; whole_run  # warm the page cache and the binaries
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
diff_times=(); run_times=(); ratios=(); table_ratios=()
for ((i = 0; i < runs; ++i)); do
    if ((i % 2 == 0)); then
        d=$(micros diff_run); r=$(micros whole_run); t=$(micros table_only)
    else
        t=$(micros table_only); r=$(micros whole_run); d=$(micros diff_run)
    fi
    diff_times+=("$d"); run_times+=("$r")
    ratios+=("$(ratio "$d" "$r")"); table_ratios+=("$(ratio "$t" "$r")")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak() { /usr/bin/time -f %M -o peak.txt "$@" >/dev/null || true; cat peak.txt; }
diff_peaks=(); run_peaks=()
for ((i = 0; i < 5; ++i)); do
    diff_peaks+=("$(peak "$build/swaygen-diff" big.rcp out.rcp --svg changes.svg)")
    run_peaks+=("$(peak "$build/swaygen" /V10 /S5 ALL big.rcp again.rcp)")
done
echo "runs: $runs of each, alternating; picture: $(stat -c %s changes.svg) bytes"
echo "wall time, median: swaygen-diff --svg $(median "${diff_times[@]}") us, swaygen $(median "${run_times[@]}") us"
echo "median ratio swaygen-diff/swaygen: $(median "${ratios[@]}") (target: at most 2)"
echo "the table alone (--tsv): median ratio to swaygen $(median "${table_ratios[@]}")"
echo "peak memory: swaygen-diff $(median "${diff_peaks[@]}") KiB, swaygen $(median "${run_peaks[@]}") KiB"
