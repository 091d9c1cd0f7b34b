#!/usr/bin/env bash
# Writes a valid F05 of about SIZE bytes (default 1 GiB): the four header
# records and the atomic numbers of 3 atoms, then 80-byte filler records
# (E exponents: no signature), then the 3-atom coordinate block at its end.
# The worst case of the converter's search for the block.
# SIZE in bytes, or with K, M or G (binary: 256M is 268435456). A FILE
# ending in .gz, .xz, .bz2 or .zst is written compressed by the format's
# own tool, at its default level.
# Usage: bench/make_large_f05.sh FILE [SIZE]
set -euo pipefail
source "$(dirname "$0")/../tests/support/input/f05_builder.sh"
file=$1
size=${2:-1G}
case $size in
  *K) size=$((${size%K} << 10)) ;;
  *M) size=$((${size%M} << 20)) ;;
  *G) size=$((${size%G} << 30)) ;;
esac
[[ $size =~ ^[0-9]+$ ]] || { echo "make_large_f05.sh: SIZE: a number of bytes, or with K, M or G" >&2; exit 2; }
case $file in
  *.gz) compress=(gzip -c) ;;
  *.xz) compress=(xz -c -T1) ;;
  *.bz2) compress=(bzip2 -c) ;;
  *.zst) compress=(zstd -q -c) ;;
  *) compress=(cat) ;;
esac
{
  f05_headers
  f05_atomic_numbers 8 1 1
  f05_others $((size / 80))
  f05_atom 0.0000000000D+00 0.0000000000D+00 -0.1294000000D+00 1
  f05_atom 0.0000000000D+00 0.1494100000D+01 0.1027400000D+01 2
  f05_atom 0.0000000000D+00 -0.1494100000D+01 0.1027400000D+01 3
  f05_terminator
} | "${compress[@]}" > "$file"
