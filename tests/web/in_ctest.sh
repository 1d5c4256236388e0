#!/usr/bin/env bash
# The browser page's tests as one test of the native build's suite: the page
# the build was configured with (-DSWAYGEN_PAGE), against the native programs
# just built, in Chromium through the npm packages of tests/web (npm ci).
# Skipped, with the reason, where the build has no page; where it has one but
# the packages or Node.js are missing, skipped too, unless CI is set.
# Usage: in_ctest.sh PAGE NATIVE_SWAYGEN
set -euo pipefail
page=$1 native=$2
cd "$(dirname "$0")"

skip() {
  [ -n "${CI:-}" ] && { echo "FAILED: $*"; exit 1; }
  echo "SKIPPED: $*"
  exit 77
}
if [ -z "$page" ]; then
  echo "SKIPPED: no browser page: build it and configure with -DSWAYGEN_PAGE=path/to/swaygen.html"
  exit 77
fi
[ -d node_modules/playwright-core ] || skip "no npm packages: run npm ci in tests/web"
command -v node >/dev/null || skip "Node.js is not installed"
SWAYGEN_PAGE="$page" SWAYGEN_NATIVE="$native" npm test
