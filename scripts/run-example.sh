#!/usr/bin/env bash
# Sets up, builds the converter and runs it on the sample in examples/.
# Installs and builds only what the converter needs: no tests, no benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --build-only
cmake --preset converter >/dev/null
cmake --build --preset converter
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/F05 "$work/F05"
status=0
(cd "$work" && "$OLDPWD/build/converter/app/f05toxyz") || status=$?
echo "exit status: $status"
echo "--- F05quelt.xyz"
cat "$work/F05quelt.xyz"
