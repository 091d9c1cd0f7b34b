#!/usr/bin/env bash
# Writes a valid F05 of about SIZE bytes (default 1 GiB): the four header
# records and the atomic numbers of 3 atoms, then 80-byte filler records
# (E exponents: no signature), then the 3-atom coordinate block at its end.
# The worst case of the converter's search for the block.
# Usage: bench/make_large_f05.sh FILE [SIZE_IN_BYTES]
set -euo pipefail
file=$1
size=${2:-$((1 << 30))}
printf -v filler '%20s%20s%20s%5d%13s\r\n' 0.1234567890E+01 -0.2345678901E+01 0.3456789012E-01 2 ''
(( ${#filler} == 80 )) || { echo "filler record is ${#filler} bytes, not 80" >&2; exit 1; }
{
  printf ' TITLE\r\n BASIS\r\n CHARGE 0\r\n ------\r\n       8         1         1\r\n'
  # 8192 records (640 KiB) a block, then the rest one by one.
  block=''
  for ((i = 0; i < 8192; i++)); do block+=$filler; done
  records=$((size / 80))
  for ((i = 0; i + 8192 <= records; i += 8192)); do printf '%s' "$block"; done
  for ((; i < records; i++)); do printf '%s' "$filler"; done
  printf '%20s%20s%20s%5d\r\n' 0.0000000000D+00 0.0000000000D+00 -0.1294000000D+00 1
  printf '%20s%20s%20s%5d\r\n' 0.0000000000D+00 0.1494100000D+01 0.1027400000D+01 2
  printf '%20s%20s%20s%5d\r\n' 0.0000000000D+00 -0.1494100000D+01 0.1027400000D+01 3
  printf '%20s%20s%20s%5d\r\n' 0.0000000000D+00 0.0000000000D+00 0.0000000000D+00 0
} > "$file"
