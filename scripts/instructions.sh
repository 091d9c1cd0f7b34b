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

make_f05() {  # atoms
  local n=$1 i
  {
    printf ' TITLE\r\n BASIS\r\n CHARGE 0\r\n ------\r\n'
    for ((i = 0; i < n; i += 8)); do
      local k line=""
      for ((k = i; k < n && k < i + 8; k++)); do
        if ((k == i)); then line+=$(printf '%5s%3d' '' 6); else line+=$(printf '%7s%3d' '' 6); fi
      done
      printf '%s\r\n' "$line"
    done
    printf ' CARTESIAN COORDINATES (BOHR)\r\n'
    for ((i = 1; i <= n; i++)); do
      printf '%20s%20s%20s%5d\r\n' 0.1234567890D+01 -0.2345678901D+01 0.3456789012D-01 "$i"
    done
    printf '%20s%20s%20s%5d\r\n' 0.0000000000D+00 0.0000000000D+00 0.0000000000D+00 0
  }
}

for n in 3 999; do
  mkdir -p "$work/$n"
  make_f05 "$n" > "$work/$n/F05"
  (cd "$work/$n" && valgrind --tool=callgrind --callgrind-out-file="$work/$n.out" "$binary" \
     >/dev/null 2>"$work/$n.log")
  total=$(grep -E '^(summary|totals):' "$work/$n.out" | head -1 | awk '{print $2}')
  lines=$(($(wc -l < "$work/$n/F05quelt.xyz")))
  printf '%4d atoms: %s instructions (%d output lines)\n' "$n" "$total" "$lines"
done
