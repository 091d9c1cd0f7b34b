#!/usr/bin/env bash
# How much of the product fuzz corpora reach: scripts/fuzz-coverage.sh
# [CORPUS...] [--layout LAYOUT_CORPUS...] (default fuzz/corpus and
# fuzz/regressions for the conversion's target, fuzz/layout/corpus and
# fuzz/layout/regressions for the layout target). Builds both fuzz targets
# with clang's source-based coverage in build/fuzz-coverage, runs every
# input once on its own target, and reports the lines of the product code
# the fuzzing can reach (conversion/ and recordio/: the run in memory
# starts at run_program and never reaches app/ or the real platform) that
# ran on either, in total (the columns: regions, functions, lines,
# branches), then the lines of the XYZ writer that never ran.
#
# The figure of a fuzzing session: scripts/fuzz.sh with F05_FUZZ_CORPUS
# and F05_FUZZ_LAYOUT_CORPUS naming directories keeps the grown corpora
# there; measure those.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh llvm >/dev/null
build=build/fuzz-coverage
cmake --preset fuzz -B "$build" \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" >/dev/null
cmake --build "$build" --target f05_fuzzer f05_layout_fuzzer -j"${CMAKE_BUILD_PARALLEL_LEVEL:-8}" \
  >/dev/null
program=$build/fuzz/f05_fuzzer
layout_program=$build/fuzz/f05_layout_fuzzer

scenes=()
layouts=()
into=scenes
for argument in "$@"; do
  if [[ $argument == --layout ]]; then
    into=layouts
  elif [[ $into == scenes ]]; then
    scenes+=("$argument")
  else
    layouts+=("$argument")
  fi
done
((${#@})) || { scenes=(fuzz/corpus fuzz/regressions); layouts=(fuzz/layout/corpus fuzz/layout/regressions); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every input once, each in a process of its own: one that breaks a
# promise ends its process before the profile is written.
# measure PROGRAM DIRECTORY...: the inputs of the directories on the program.
measure() {
  local target
  target=$(realpath "$1")
  shift
  (($#)) || return 0
  find "$@" -maxdepth 1 -type f ! -name '.*' ! -name README.md -print0 >"$work/inputs"
  count=$((count + $(tr -cd '\0' <"$work/inputs" | wc -c)))
  xargs -0 -n 1 -P "${COVERAGE_JOBS:-6}" \
    bash -c 'LLVM_PROFILE_FILE="$0/%p.profraw" "$1" "$2" >/dev/null 2>&1 || echo "broke a promise: $2"' \
    "$work" "$target" <"$work/inputs"
}
count=0
measure "$program" "${scenes[@]}"
measure "$layout_program" "${layouts[@]}"
find "$work" -name '*.profraw' -size 0 -delete
llvm-profdata merge -sparse "$work"/*.profraw -o "$work/merged.profdata"
sources=$(find conversion recordio -name '*.cpp' -o -name '*.h' | sort)
echo "=== $count inputs; lines of conversion/ and recordio/ that ran"
# (llvm-cov warns of "functions have mismatched data": the inline functions
# one target compiles in but never calls, such as the layout parser in
# the first; the other target's counts stand for them.)
# shellcheck disable=SC2086
llvm-cov report "$program" -object "$layout_program" -instr-profile="$work/merged.profdata" \
  $sources | tail -n 1
echo "=== lines of the XYZ writer that never ran"
llvm-cov show "$program" -object "$layout_program" -instr-profile="$work/merged.profdata" \
  conversion/src/xyz_writer.cpp | awk -F'|' '$2 ~ /^ *0$/ { print $1 "|" $3 }' | head -n 60
