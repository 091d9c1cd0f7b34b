#!/usr/bin/env bash
# How much of the product a fuzz corpus reaches: scripts/fuzz-coverage.sh
# [CORPUS...] (default fuzz/corpus and fuzz/regressions). Builds the fuzz
# target with clang's source-based coverage in build/fuzz-coverage, runs
# every input once, and reports the lines of the product code the fuzzing
# can reach (conversion/ and recordio/: the run in memory starts at
# run_program and never reaches app/ or the real platform) that ran, in
# total (the columns: regions, functions, lines, branches), then the lines
# of the XYZ writer that never ran.
#
# The figure of a fuzzing session: scripts/fuzz.sh with F05_FUZZ_CORPUS
# naming a directory keeps the grown corpus there; measure that.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh llvm >/dev/null
build=build/fuzz-coverage
cmake --preset fuzz -B "$build" \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
cmake --build "$build" --target f05_fuzzer -j8 >/dev/null
program=$build/fuzz/f05_fuzzer

((${#@})) || set -- fuzz/corpus fuzz/regressions
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every input once, each in a process of its own: one that breaks a
# promise ends its process before the profile is written.
find "$@" -type f ! -name '.*' ! -name README.md -print0 >"$work/inputs"
count=$(tr -cd '\0' <"$work/inputs" | wc -c)
xargs -0 -n 1 -P "${COVERAGE_JOBS:-6}" \
  bash -c 'LLVM_PROFILE_FILE="$0/%p.profraw" "$1" "$2" >/dev/null 2>&1 || echo "broke a promise: $2"' \
  "$work" "$(realpath "$program")" <"$work/inputs"
find "$work" -name '*.profraw' -size 0 -delete
llvm-profdata merge -sparse "$work"/*.profraw -o "$work/merged.profdata"
sources=$(find conversion recordio -name '*.cpp' -o -name '*.h' | sort)
echo "=== $count inputs; lines of conversion/ and recordio/ that ran"
# shellcheck disable=SC2086
llvm-cov report "$program" -instr-profile="$work/merged.profdata" $sources | tail -n 1
echo "=== lines of the XYZ writer that never ran"
llvm-cov show "$program" -instr-profile="$work/merged.profdata" conversion/src/xyz_writer.cpp |
  awk -F'|' '$2 ~ /^ *0$/ { print $1 "|" $3 }' | head -n 60
