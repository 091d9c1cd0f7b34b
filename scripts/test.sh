#!/usr/bin/env bash
# Sets up, checks the sources (scripts/lint.sh: clang-format and
# clang-tidy), builds and runs every test: g++ and clang with warnings as errors,
# g++ also built once without link-time optimisation (which hides warnings
# of code inlined across units),
# then the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# the Python module's tests after pip installed it into a fresh virtual
# environment,
# and built for Windows (under wine), s390x and aarch64 (under qemu).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "=== lint"
scripts/lint.sh
for preset in gcc clang sanitize; do
  echo "=== $preset"
  cmake --workflow --preset "$preset"
done
echo "=== python (the module installed with pip into a fresh virtual environment)"
scripts/python-test.sh
echo "=== gcc-nolto (built only)"
cmake --workflow --preset gcc-nolto
echo "=== windows, s390x, aarch64"
scripts/cross-test.sh
