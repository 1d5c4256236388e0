#!/usr/bin/env bash
# Times listening in the browser page on the largest RCP song (36 tracks of
# 49152 event bytes): from pressing Play to the first sound rendered, and
# the built-in bank's offline rendering speed on the same song as played,
# as a multiple of real time (bench/listen_run.mjs).
#
# bench/listen_run.sh
#   Builds swaygen-midi and make_big_song in build-bench/ (Release) as
#   midi_run.sh does, the page in build-web/ unless SWAYGEN_PAGE names one,
#   and the browser tests' npm packages; RUNS=9 by default.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"

[ -f /usr/include/benchmark/benchmark.h ] || {
    [ "$(id -u)" -eq 0 ] || { echo "listen_run.sh: please install libbenchmark-dev" >&2; exit 1; }
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libbenchmark-dev >/dev/null
}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSWAYGEN_BUILD_BENCH=ON -DSWAYGEN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target swaygen-midi make_big_song >/dev/null

if [ -z "${SWAYGEN_PAGE:-}" ]; then
    export NODE_PATH=/usr/share/nodejs
    (cd "$root/src/web" && npm ci --no-audit --no-fund >/dev/null)
    emcmake cmake -S "$root" -B "$root/build-web" >/dev/null
    cmake --build "$root/build-web" -j4 >/dev/null
    export SWAYGEN_PAGE="$root/build-web/swaygen.html"
fi
[ -d "$root/tests/web/node_modules" ] || (cd "$root/tests/web" && npm ci --no-audit --no-fund >/dev/null)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build/bench/make_big_song" "$work/big.rcp"
"$build/swaygen-midi" "$work/big.rcp" "$work/big.mid" >/dev/null
node "$root/bench/listen_run.mjs" "$work/big.rcp" "$work/big.mid"
