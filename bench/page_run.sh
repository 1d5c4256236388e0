#!/usr/bin/env bash
# Times the browser page's run of the largest song swaygen takes (36 tracks
# of 49152 event bytes, /V10 /S5 on every track) in Chromium against the
# native whole run, and the page's load time (bench/page_run.mjs).
#
# bench/page_run.sh [SWAYGEN_BINARY]
#   Builds swaygen and make_big_song in build-bench/ (Release) as
#   whole_run.sh does, the page in build-web/ unless SWAYGEN_PAGE names one,
#   and the browser tests' npm packages; RUNS=11 by default.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"

[ -f /usr/include/benchmark/benchmark.h ] || {
    [ "$(id -u)" -eq 0 ] || { echo "page_run.sh: please install libbenchmark-dev" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libbenchmark-dev >/dev/null
}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSWAYGEN_BUILD_BENCH=ON -DSWAYGEN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target swaygen make_big_song >/dev/null
swaygen="$(realpath "${1:-$build/swaygen}")"

if [ -z "${SWAYGEN_PAGE:-}" ]; then
    export NODE_PATH=/usr/share/nodejs
    emcmake cmake -S "$root" -B "$root/build-web" >/dev/null
    cmake --build "$root/build-web" -j4 >/dev/null
    export SWAYGEN_PAGE="$root/build-web/swaygen.html"
fi
[ -d "$root/tests/web/node_modules" ] || (cd "$root/tests/web" && npm ci --no-audit --no-fund >/dev/null)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/make_big_song" "$work/big.rcp"
node "$root/bench/page_run.mjs" "$work/big.rcp" "$swaygen"
