#!/usr/bin/env bash
# Writes a valid F05 of about SIZE bytes (default 1 GiB): the four header
# records and the atomic numbers of 3 atoms, then 80-byte filler records
# (E exponents: no signature), then the 3-atom coordinate block at its end.
# The worst case of the converter's search for the block.
# Usage: bench/make_large_f05.sh FILE [SIZE_IN_BYTES]
set -euo pipefail
source "$(dirname "$0")/../tests/support/input/f05_builder.sh"
file=$1
size=${2:-$((1 << 30))}
{
  f05_headers
  f05_atomic_numbers 8 1 1
  f05_others $((size / 80))
  f05_atom 0.0000000000D+00 0.0000000000D+00 -0.1294000000D+00 1
  f05_atom 0.0000000000D+00 0.1494100000D+01 0.1027400000D+01 2
  f05_atom 0.0000000000D+00 -0.1494100000D+01 0.1027400000D+01 3
  f05_terminator
} > "$file"
