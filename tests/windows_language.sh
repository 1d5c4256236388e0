#!/usr/bin/env bash
# The Windows programs under wine speak the language of the Windows interface,
# which wine takes from the Unix locale it starts a program in: Japanese for a
# Japanese one, English for any other, unless SWAYGEN_LANG says otherwise.
# LANG and LC_MESSAGES as Windows variables play no part there.
# Usage: windows_language.sh EMULATOR SWAYGEN_EXE SWAYGEN_DIFF_EXE SWAYGEN_MIDI_EXE
set -euo pipefail
emulator=$1
shift
programs=("$@")

# The first line of a program's --help: "Usage..." in English, "使用法..." in
# Japanese, as UTF-8 bytes.
first_usage_line() {
  local program=$1
  shift
  env "$@" SWAYGEN_CHARSET=UTF-8 "$emulator" "$program" --help 2>/dev/null | tr -d '\r' |
    grep -m1 -E '^(Usage|使用法)' || true
}

failed=0
check() {
  local expected=$1
  shift
  for program in "${programs[@]}"; do
    local line
    line=$(first_usage_line "$program" "$@")
    local got=other
    case $line in
      Usage*) got=en ;;
      使用法*) got=ja ;;
    esac
    if [ "$got" != "$expected" ]; then
      echo "FAILED: $(basename "$program") with $*: expected $expected, got '$line'"
      failed=1
    fi
  done
}

check ja LC_ALL=ja_JP.UTF-8 SWAYGEN_LANG=
check en LC_ALL=en_US.UTF-8 SWAYGEN_LANG=
check en LC_ALL=de_DE.UTF-8 SWAYGEN_LANG=
check en LC_ALL=en_US.UTF-8 LANG=ja_JP.UTF-8 LC_MESSAGES=ja_JP.UTF-8 SWAYGEN_LANG=
check en LC_ALL=ja_JP.UTF-8 SWAYGEN_LANG=en
check ja LC_ALL=en_US.UTF-8 SWAYGEN_LANG=JA
exit $failed
