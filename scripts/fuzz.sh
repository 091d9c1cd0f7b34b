#!/usr/bin/env bash
# Fuzzes for a bounded time: scripts/fuzz.sh [seconds] (default 180).
# Builds the fuzz preset (clang, libFuzzer, ASan, UBSan), replays the saved
# inputs, then runs its two targets side by side for that time, each from a
# copy of its seed corpus in a temporary directory: the whole conversion
# (f05_fuzzer, fuzz/corpus) and the record library's layouts and fields,
# which the conversion only reaches through its few fixed layouts
# (f05_layout_fuzzer, fuzz/layout/corpus). The grown corpora are thrown
# away. An input that breaks a promise is kept in build/fuzz/artifacts/
# (layout/ for the second target) and the script fails, with the
# sanitizer's or the check's report and the input itself (base64) in the
# log: add it to fuzz/regressions/ (fuzz/layout/regressions/) with its fix.
# With F05_FUZZ_CORPUS (F05_FUZZ_LAYOUT_CORPUS) naming a directory, the
# grown corpus of the first (second) target is kept there;
# scripts/fuzz-coverage.sh measures them together.
set -euo pipefail
seconds=${1:-180}
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"${CMAKE_BUILD_PARALLEL_LEVEL:-8}"

build/fuzz/fuzz/f05_fuzz_replay fuzz/regressions fuzz/corpus
build/fuzz/fuzz/f05_fuzz_replay --layout fuzz/layout/regressions fuzz/layout/corpus

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
artifacts=build/fuzz/artifacts
rm -rf "$artifacts"
corpus=${F05_FUZZ_CORPUS:-$work/corpus}
layout_corpus=${F05_FUZZ_LAYOUT_CORPUS:-$work/layout-corpus}
mkdir -p "$corpus" "$layout_corpus" "$artifacts/layout"
cp fuzz/corpus/* "$corpus/"
cp fuzz/regressions/* "$corpus/" 2>/dev/null || true
cp fuzz/layout/corpus/* "$layout_corpus/"
cp fuzz/layout/regressions/* "$layout_corpus/" 2>/dev/null || true

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# fuzz TARGET DICTIONARY CORPUS ARTIFACTS LOG: one libFuzzer session.
fuzz() {
  build/fuzz/fuzz/"$1" -dict="$2" -max_total_time="$seconds" -max_len=32768 \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$4/" "$3" >"$5" 2>&1
}
status=0
layout_status=0
fuzz f05_layout_fuzzer fuzz/layout/layout.dict "$layout_corpus" "$artifacts/layout" \
  "$work/layout.log" &
layout=$!
fuzz f05_fuzzer fuzz/f05.dict "$corpus" "$artifacts" "$work/fuzz.log" || status=$?
wait "$layout" || layout_status=$?

# tell STATUS LOG ARTIFACTS REPLAY...: a failure told so that it can be
# replayed from the log alone: what libFuzzer and the sanitizer said, and
# every input it kept, whole.
tell() {
  local code=$1 log=$2 kept=$3
  shift 3
  echo "=== the fuzzer failed with status $code; what it said:"
  local report
  report=$(grep -nE '^==[0-9]+==|a promise broke|runtime error:|^(INFO: )?libFuzzer: |^SUMMARY: ' \
           "$log" | head -n 1 | cut -d: -f1)
  if [[ -n $report ]]; then
    tail -n "+$report" "$log" | head -n 300
  else
    tail -n 100 "$log"
  fi
  for input in "$kept"/*; do
    [[ -f $input ]] || continue
    echo "=== input $(basename "$input") ($(stat -c %s "$input") bytes), base64:"
    base64 -w 76 "$input"
    echo "=== to replay it: base64 -d >input <<'END' (the lines above) END;" \
         "build/fuzz/fuzz/f05_fuzz_replay -v $* input"
    build/fuzz/fuzz/f05_fuzz_replay -v "$@" "$input" 2>&1 | head -n 60 || true
  done
}
for target in fuzz layout; do
  echo "=== $target:"
  grep -E '^#[0-9]+ +DONE|^stat::|^Done [0-9]+ runs' "$work/$target.log" || true
done
((status == 0)) || tell "$status" "$work/fuzz.log" "$artifacts"
((layout_status == 0)) || tell "$layout_status" "$work/layout.log" "$artifacts/layout" --layout
((status == 0 && layout_status == 0)) || exit $((status != 0 ? status : layout_status))
