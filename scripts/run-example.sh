#!/usr/bin/env bash
# Sets up, builds the converter and runs it on the sample in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset gcc >/dev/null
cmake --build --preset gcc --target f05toxyz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/F05 "$work/F05"
status=0
(cd "$work" && "$OLDPWD/build/gcc/app/f05toxyz") || status=$?
echo "exit status: $status"
echo "--- F05quelt.xyz"
cat "$work/F05quelt.xyz"
