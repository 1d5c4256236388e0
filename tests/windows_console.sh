#!/usr/bin/env bash
# swaygen.exe on a console: wine started on a pseudo-terminal (made by
# script(1)) gives the program a console there, which shows what the program
# writes through WriteConsoleW in the terminal's UTF-8 and passes typed lines
# to ReadConsoleW. A whole dialogue names a song outside code page 932
# ("曲✓.rcp"); its text must read right, and its file must equal the Linux
# build's for the same SWAYGEN_SEED. Then swaygen-diff.exe, where given,
# shows its table of the two songs readable on the same console. Where wine
# gives the program no console, the test says so and skips.
# Usage: windows_console.sh LINUX_SWAYGEN SWAYGEN_EXE WINE_RUN SONG [SWAYGEN_DIFF_EXE]
set -euo pipefail
linux=$1 windows=$2 emulator=$3 song=$4 windows_diff=${5:-}

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
[ -n "$linux" ] || skip "no Linux build to compare with (configure with -DSWAYGEN_LINUX_PROGRAM=path/to/swaygen)"
command -v script >/dev/null || skip "script(1) is not installed (Debian package bsdutils), so there is no terminal"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$song" "曲✓.rcp"
mkfifo typed

# The answers as typed on a terminal, each line ended by Enter. In effect:
# /V10 ALL 曲✓.rcp 出力✓
answers=$'曲✓.rcp\r出力✓\rALL\r0\r10\r0\r1\r0\r0\r0\r0\r'
export LC_ALL=C.UTF-8 SWAYGEN_SEED=1234 SWAYGEN_CHARSET=
command=$(printf '%q %q' "$emulator" "$windows")
status=0
timeout 120 script -qec "$command" /dev/null <typed >console.raw &
pid=$!
exec 3>typed
# Typed once the first prompt is up: wine puts the terminal into raw mode
# when the console starts, and lines typed before that come in mangled.
for ((tenth = 0; tenth < 600; ++tenth)); do
  grep -qa -e "入力ファイル名＞" -e "$(printf '\x93\xfc\x97\xcd')" console.raw 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
# The console may still flush what was typed while it starts up: when the
# second prompt does not follow, the answers were lost whole, so type them
# again (at most three times).
second_prompt="出力ファイル名＞"
for ((attempt = 0; attempt < 3; ++attempt)); do
  printf '%s' "$answers" >&3
  for ((tenth = 0; tenth < 100; ++tenth)); do
    grep -qa -e "$second_prompt" -e "$(printf '\x8f\x6f\x97\xcd')" console.raw 2>/dev/null && break 2
    kill -0 "$pid" 2>/dev/null || break 2
    sleep 0.1
  done
done
wait "$pid" || status=$?
exec 3>&-

# The console's screen updates without their escape sequences and carriage
# returns.
sed $'s/\x1b\\[[0-9;?]*[a-zA-Z]//g; s/\r//g' console.raw >console.txt
if ! grep -q $'\x1b\\[' console.raw && grep -qa "$(printf '\x93\xfc\x97\xcd')" console.raw; then
  skip "wine gave swaygen.exe no console on the terminal: its text came as Shift_JIS bytes"
fi
[ "$status" -eq 0 ] || { cat console.txt; fail "swaygen.exe on the console ended with status $status"; }
for line in "Driftwell ver.1.12" "入力ファイル名＞曲✓.rcp" "出力ファイル名＞出力✓" \
  "入力ファイル      ：曲✓.rcp" "出力ファイル      ：出力✓.RCP" "ベロシティー      ：+10" \
  "トラック 1 ...処理" "トラック18 ...処理"; do
  grep -qxF "$line" console.txt || { cat console.txt; fail "the console does not show the line: $line"; }
done
[ -f "出力✓.RCP" ] || fail "swaygen.exe did not write 出力✓.RCP"
! cmp -s "出力✓.RCP" "曲✓.rcp" || fail "swaygen.exe changed no note"

"$linux" /V10 ALL "曲✓.rcp" linux.rcp >/dev/null
cmp "出力✓.RCP" linux.rcp || fail "swaygen.exe and the Linux build wrote different files for one seed"
echo "swaygen.exe on a wine console: readable UTF-8 text, a dialogue on a name outside code page 932," \
  "and the Linux build's file for SWAYGEN_SEED=1234"

[ -n "$windows_diff" ] || exit 0
diff_status=0
timeout 120 script -qec "$(printf '%q %q %q %q' "$emulator" "$windows_diff" "曲✓.rcp" "出力✓.RCP")" /dev/null \
  </dev/null >diff.raw || diff_status=$?
sed $'s/\x1b\\[[0-9;?]*[a-zA-Z]//g; s/\r//g' diff.raw >diff.txt
[ "$diff_status" -eq 1 ] || { cat diff.txt; fail "swaygen-diff.exe on the console ended with status $diff_status"; }
for line in "元の曲    ：曲✓.rcp" "変更後の曲：出力✓.RCP" "違いはノートのステップタイム、ゲートタイム、ベロシティーだけです"; do
  grep -qxF "$line" diff.txt || { cat diff.txt; fail "the console does not show the line: $line"; }
done
grep -q "^ *全体 " diff.txt || { cat diff.txt; fail "the console shows no total row"; }
echo "swaygen-diff.exe on the same console: its table of the two songs in readable UTF-8"
