#!/bin/sh
# COUNT small conversions one after another, each replacing the output the
# one before left, as a batch in one directory does: the whole-process cost
# of a run (start-up, the output found and replaced). Usage:
#   bench/many_conversions.sh BINARY [COUNT]   (COUNT 1000 by default)
set -eu
binary=$1
count=${2:-1000}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here/examples/F05" "$work/F05"
cd "$work"
i=0
while [ "$i" -lt "$count" ]; do
  "$binary"
  i=$((i + 1))
done
