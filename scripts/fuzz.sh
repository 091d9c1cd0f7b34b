#!/usr/bin/env bash
# Fuzzes the whole conversion for a bounded time: scripts/fuzz.sh [seconds]
# (default 180). Builds the fuzz preset (clang, libFuzzer, ASan, UBSan),
# replays the saved inputs, then fuzzes from a copy of the seed corpus in a
# temporary directory; the grown corpus is thrown away. An input that breaks
# a promise is kept in build/fuzz/artifacts/ and the script fails, with the
# sanitizer's or the check's report and the input itself (base64) in the
# log: add it to fuzz/regressions/ with its fix. With F05_FUZZ_CORPUS naming
# a directory, the grown corpus is kept there (scripts/fuzz-coverage.sh
# measures it).
set -euo pipefail
seconds=${1:-180}
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j8

build/fuzz/fuzz/f05_fuzz_replay fuzz/regressions fuzz/corpus

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=build/fuzz/artifacts
rm -rf "$artifacts"
corpus=${F05_FUZZ_CORPUS:-$work/corpus}
mkdir -p "$corpus" "$artifacts"
cp fuzz/corpus/* "$corpus/"
cp fuzz/regressions/* "$corpus/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
build/fuzz/fuzz/f05_fuzzer -dict=fuzz/f05.dict -max_total_time="$seconds" -max_len=32768 \
  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus" >"$work/fuzz.log" 2>&1 || status=$?
grep -E '^#[0-9]+ +DONE|^stat::|^Done [0-9]+ runs' "$work/fuzz.log" || true
((status == 0)) && exit 0

# A failure is told so that it can be replayed from the log alone: what
# libFuzzer and the sanitizer said, and every input it kept, whole.
echo "=== the fuzzer failed with status $status; what it said:"
report=$(grep -nE '^==[0-9]+==|a promise broke|runtime error:|^(INFO: )?libFuzzer: |^SUMMARY: ' "$work/fuzz.log" |
         head -n 1 | cut -d: -f1)
if [[ -n $report ]]; then
  tail -n "+$report" "$work/fuzz.log" | head -n 300
else
  tail -n 100 "$work/fuzz.log"
fi
for input in "$artifacts"/*; do
  [[ -e $input ]] || continue
  echo "=== input $(basename "$input") ($(stat -c %s "$input") bytes), base64:"
  base64 -w 76 "$input"
  echo "=== to replay it: base64 -d >input <<'END' (the lines above) END;" \
       "build/fuzz/fuzz/f05_fuzz_replay -v input"
  build/fuzz/fuzz/f05_fuzz_replay -v "$input" 2>&1 | head -n 60 || true
done
exit "$status"
