#!/usr/bin/env bash
# Fuzzes the whole conversion for a bounded time: scripts/fuzz.sh [seconds]
# (default 180). Builds the fuzz preset (clang, libFuzzer, ASan, UBSan),
# replays the saved inputs, then fuzzes from a copy of the seed corpus in a
# temporary directory; the grown corpus is thrown away. An input that breaks
# a promise is kept in build/fuzz/artifacts/ and the script fails: add it to
# fuzz/regressions/ with its fix.
set -euo pipefail
seconds=${1:-180}
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j8

build/fuzz/fuzz/f05_fuzz_replay fuzz/regressions fuzz/corpus

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/corpus" build/fuzz/artifacts
cp fuzz/corpus/* "$work/corpus/"
cp fuzz/regressions/* "$work/corpus/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
build/fuzz/fuzz/f05_fuzzer -dict=fuzz/f05.dict -max_total_time="$seconds" -max_len=32768 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix=build/fuzz/artifacts/ "$work/corpus"
