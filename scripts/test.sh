#!/usr/bin/env bash
# Sets up, builds and runs every test: g++ and clang with warnings as errors,
# then the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the decimal conversions built for aarch64 and run under emulation.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
for preset in gcc clang sanitize; do
  echo "=== $preset"
  cmake --workflow --preset "$preset"
done
echo "=== aarch64"
scripts/cross-aarch64.sh
