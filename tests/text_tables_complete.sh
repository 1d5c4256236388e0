#!/usr/bin/env bash
# The build refuses text tables that do not hold the same pieces: the English
# table (texts_en.inc) compiled against the list of texts.inc, as the build
# compiles it, once as it is and once each with a piece left out of either
# table, moved out of order, or given twice.
# Usage: text_tables_complete.sh CXX SRC_DIR
set -euo pipefail
cxx=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Compiles the English table with the tables of $work/src; its status.
compiles() {
  "$cxx" -std=c++20 -fsyntax-only -I"$work/src" "$work/src/console/text_set_english.cpp" 2>/dev/null
}

fresh() {
  rm -rf "$work/src"
  cp -r "$src" "$work/src"
}

failed=0
fresh
compiles || { echo "FAILED: the tables as they are do not compile"; failed=1; }

# Each case changes a copy of the tables; the English table must not compile.
declare -A cases=(
  ["an English piece left out"]="sed -i '/^PIECE(PROMPT_5,/d' console/texts_en.inc"
  ["a Japanese piece left out"]="sed -i '/^PIECE(PROMPT_5,/d' console/texts.inc"
  ["two English pieces swapped"]="sed -i -e 's/^PIECE(PROMPT_5,/PIECE(PROMPT_X,/' -e 's/^PIECE(PROMPT_6,/PIECE(PROMPT_5,/' -e 's/^PIECE(PROMPT_X,/PIECE(PROMPT_6,/' console/texts_en.inc"
  ["an English piece given twice"]="sed -i 's/^PIECE(PROMPT_6,/PIECE(PROMPT_5,/' console/texts_en.inc"
  ["an English piece that is not ASCII"]="sed -i 's/^PIECE(PROMPT_5, \"/PIECE(PROMPT_5, \"\\xc3\\xa9/' console/texts_en.inc"
)
for what in "${!cases[@]}"; do
  fresh
  (cd "$work/src" && eval "${cases[$what]}")
  if cmp -s "$src/console/texts_en.inc" "$work/src/console/texts_en.inc" &&
     cmp -s "$src/console/texts.inc" "$work/src/console/texts.inc"; then
    echo "FAILED: $what: the change did not apply"
    failed=1
  elif compiles; then
    echo "FAILED: $what: the tables still compile"
    failed=1
  fi
done
exit $failed
