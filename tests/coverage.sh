#!/usr/bin/env bash
# Line coverage of src/ by the test suite: builds the tests with --coverage,
# runs them, and prints every line of src/ that no test reached, then the
# count of lines reached. Not run by CI; a measure to read, not a gate.
#
#   tests/coverage.sh [BUILD_DIR]              native (default: build-coverage)
#   tests/coverage.sh --windows [BUILD_DIR]    the Windows suite under wine
#                                              (default: build-windows-coverage)
#
# The Windows suite's tests against the Linux build (the console among them)
# run where SWAYGEN_LINUX_PROGRAM, or else build/swaygen, is one.
#
# The end-to-end tests' runs of the built program count too: it is linked from
# the same instrumented objects. Under wine the counts are written through
# GCOV_PREFIX=Z: (the drive wine maps to /), since the tests change to folders
# on other drives. JOBS sets the build's and ctest's parallel jobs (default 8).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-8}

windows=0
if [ "${1:-}" = --windows ]; then
  windows=1
  shift
fi

if [ "$windows" = 1 ]; then
  build=${1:-build-windows-coverage}
  gcov=x86_64-w64-mingw32-gcov-posix
  export WINEPREFIX=${WINEPREFIX:-$root/$build/wine-prefix}
  mkdir -p "$build"
  timeout 600 cmake/wine-run cmd.exe /c exit
  # The toolchain's static linking is kept: these flags replace its own.
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++ --coverage" \
    -DSWAYGEN_LINUX_PROGRAM="${SWAYGEN_LINUX_PROGRAM:-$root/build/swaygen}" >/dev/null
  export GCOV_PREFIX=Z:
else
  build=${1:-build-coverage}
  gcov=gcov
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSWAYGEN_STATIC_RUNTIME=OFF \
    -DCMAKE_CXX_FLAGS=--coverage -DCMAKE_EXE_LINKER_FLAGS=--coverage >/dev/null
fi
# Counts of an earlier build would clash with the new objects (the build runs
# the test programs to list their tests): none are kept.
find "$build" -name '*.gcda' -delete
cmake --build "$build" -j "$jobs" >/dev/null
find "$build" -name '*.gcda' -delete
ctest --test-dir "$build" -j "$jobs" --timeout 600 >"$build/coverage-ctest.log" 2>&1 ||
  echo "coverage: some tests failed (see $build/coverage-ctest.log); the figures below are still the lines reached"
if [ "$windows" = 1 ]; then
  wineserver -k 2>/dev/null || /usr/lib/wine/wineserver64 -k 2>/dev/null || true
fi

# gcov's text for every object with counts, merged: a line of src/ is reached
# when any object reached it. "#####" marks a line not reached, "=====" one
# whose code runs only while an exception unwinds (a catch, the clean-up at a
# closing brace), "-" a line with no code. Lines of the second kind are listed
# apart: no test throws std::bad_alloc.
report=$(mktemp -d)
trap 'rm -rf "$report"' EXIT
find "$build" -name '*.gcda' | while IFS= read -r counts; do
  (cd "$report" && "$gcov" -t -o "$(dirname "$root/$counts")" "$root/$counts" 2>/dev/null) || true
done | awk -v src="$root/src/" '
  /^ *-: *0:Source:/ {
    file = substr($0, index($0, "Source:") + 7)
    keep = index(file, src) == 1
    next
  }
  !keep { next }
  {
    split($0, field, ":")
    count = field[1]; gsub(/ /, "", count)
    line = field[2] + 0
    if (count == "-" || line == 0) next
    key = substr(file, length(src) + 1) ":" line
    state = count == "#####" ? 0 : count == "=====" ? 1 : 2
    if (!(key in best) || state > best[key]) best[key] = state
    if (!(key in text)) text[key] = substr($0, length(field[1]) + length(field[2]) + 3)
  }
  END {
    sort = "sort -t: -k1,1 -k2,2n"
    counted = 0; hit = 0; unwinding = 0
    for (key in best) {
      if (best[key] == 1) { unwinding++; continue }
      counted++
      if (best[key] == 2) hit++
      else printf "not reached: %s:%s\n", key, text[key] | sort
    }
    close(sort)
    for (key in best) if (best[key] == 1) printf "only on an exception: %s:%s\n", key, text[key] | sort
    close(sort)
    printf "coverage: %d of %d lines of src/ reached, %d not reached; %d more run only on an exception\n",
      hit, counted, counted - hit, unwinding
  }'
