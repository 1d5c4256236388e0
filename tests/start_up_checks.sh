#!/usr/bin/env bash
# The built programs learn the processor's lanes from what the C library
# found when they started: none links the compiler's start-up routine
# (__cpu_indicator_init, from __builtin_cpu_supports), which asks the
# processor again (cpuid) in every run, and a virtual machine answers each
# such question slowly.
#
#   start_up_checks.sh PROGRAM...
set -euo pipefail
failed=0
for program in "$@"; do
  if ! symbols=$(nm "$program" 2>/dev/null) || [[ -z $symbols ]]; then
    echo "SKIPPED: $program has no symbol table to check"
    exit 77
  fi
  if grep -q '__cpu_indicator_init' <<<"$symbols"; then
    echo "$program links __cpu_indicator_init: a processor check at every start" >&2
    failed=1
  fi
done
[[ $failed -eq 0 ]] && echo "$# programs checked: no processor check of their own at start-up"
exit "$failed"
