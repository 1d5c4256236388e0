#!/usr/bin/env bash
# Every include of the project's own headers in src/ points into the file's
# own room or down to a room it is built on; none points back up.
#
#   include_layers.sh SRC_DIR
set -euo pipefail
src=${1:?usage: include_layers.sh SRC_DIR}

# The rooms each room may include, besides itself.
declare -A below=(
  [platform]=""
  [rcp]="platform"
  [fluctuation]="rcp platform"
  [console]="platform"
  [view]="console rcp platform"
  [play]="rcp platform"
  [run]="fluctuation console rcp platform"
  [diff]="view console rcp platform"
  [midi]="diff run play view fluctuation console rcp platform"
  [web]="midi diff run play view fluctuation console rcp platform"
)

failed=0
checked=0
while IFS= read -r file; do
  relative=${file#"$src"/}
  if [[ $relative == */* ]]; then
    room=${relative%%/*}
  else
    room=entry  # a program's entry: src/main.cpp and the like
  fi
  if [[ $room != entry && -z ${below[$room]+set} ]]; then
    echo "$relative: room '$room' is not in the table of this script" >&2
    failed=1
    continue
  fi
  while IFS= read -r included; do
    target=${included%%/*}
    checked=$((checked + 1))
    if [[ $room == entry ]]; then
      [[ -n ${below[$target]+set} ]] && continue
    elif [[ $target == "$room" || " ${below[$room]} " == *" $target "* ]]; then
      continue
    fi
    echo "$relative includes \"$included\", which does not point down from '$room'" >&2
    failed=1
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' \) | sort)

if [[ $checked -eq 0 ]]; then
  echo "no includes found under $src" >&2
  exit 1
fi
[[ $failed -eq 0 ]] && echo "$checked includes checked: all point down"
exit "$failed"
