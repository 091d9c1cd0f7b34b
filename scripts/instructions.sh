#!/usr/bin/env bash
# Counts the instructions of whole converter runs with callgrind (start-up
# included): a 3-atom and a 999-atom file. Usage: scripts/instructions.sh [binary]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-build/gcc/app/f05toxyz}
[[ -x $binary ]] || { cmake --preset gcc >/dev/null && cmake --build --preset gcc --target f05toxyz >/dev/null; }
binary=$(realpath "$binary")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source tests/support/input/f05_builder.sh

for n in 3 999; do
  mkdir -p "$work/$n"
  f05_carbon_input "$n" > "$work/$n/F05"
  (cd "$work/$n" && valgrind --tool=callgrind --callgrind-out-file="$work/$n.out" "$binary" \
     >/dev/null 2>"$work/$n.log")
  total=$(grep -E '^(summary|totals):' "$work/$n.out" | head -1 | awk '{print $2}')
  lines=$(($(wc -l < "$work/$n/F05quelt.xyz")))
  printf '%4d atoms: %s instructions (%d output lines)\n' "$n" "$total" "$lines"
done
