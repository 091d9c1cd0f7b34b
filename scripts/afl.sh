#!/usr/bin/env bash
# Fuzzes the real converter with AFL++ for a bounded time: scripts/afl.sh
# [seconds] (default 120). Builds the afl preset (the program itself,
# instrumented by afl-clang-fast++, with AddressSanitizer and
# UndefinedBehaviorSanitizer) and lets afl-fuzz start it on each input as
# a file, in a directory of its own: half the time as the fixed-column run
# into a file (f05toxyz INPUT F05quelt.xyz), half with --xyz to standard
# output (f05toxyz --xyz INPUT -). The seeds are the F05 bytes of the
# libFuzzer corpus (fuzz/corpus, framing taken off; compressed inputs of
# every format among them, whole, cut and damaged) and the example.
# Beside them, for the whole time, the layout target (fuzz/layout_run.h:
# the record library's layouts and fields, which the converter only
# reaches through its few fixed layouts), built for AFL++ from its
# libFuzzer form in build/afl-targets, from fuzz/layout/.
#
# Fails only when a real crash (a sanitizer report, a signal) or hang is
# found: those inputs are kept in build/afl/findings/, and the log has each
# (base64) with what the converter said when started on it again. An AFL++ that cannot
# run here at all is reported and passed over.
set -euo pipefail
seconds=${1:-120}
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-8}
cmake --preset afl >/dev/null
cmake --build --preset afl -j"$jobs" >/dev/null
cmake --preset afl -B build/afl-targets -DF05_BUILD_FUZZERS=ON >/dev/null
cmake --build build/afl-targets --target f05_layout_fuzzer -j"$jobs" >/dev/null
program=$PWD/build/afl/app/f05toxyz
layout_program=$PWD/build/afl-targets/fuzz/f05_layout_fuzzer
dictionary=$PWD/fuzz/f05.dict
layout_dictionary=$PWD/fuzz/layout/layout.dict
findings=$PWD/build/afl/findings
rm -rf "$findings"
mkdir -p "$findings"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/seeds" "$work/layout-seeds"
cp fuzz/layout/corpus/* "$work/layout-seeds/"
cp fuzz/layout/regressions/* "$work/layout-seeds/" 2>/dev/null || true
python3 - "$work/seeds" fuzz/corpus examples/F05 <<'EOF'
import hashlib, pathlib, sys
out, corpus, example = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
separator, mark = b"\n@@F05quelt.xyz@@\n", b"@@argv@@"
seeds = {example.read_bytes()}
for path in sorted(corpus.iterdir()):
    data = path.read_bytes()
    if not data.startswith(mark):
        seeds.add(data[4:].split(separator)[0])
for data in seeds:
    if 0 < len(data) <= 1 << 20:
        (out / hashlib.sha1(data).hexdigest()[:16]).write_bytes(data)
EOF

# What a crash is: the sanitizers abort, and say so on standard error.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=0
# A container: no CPU frequency governor to ask, a core pattern that pipes
# to a helper, processors shared with other work.
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_AFFINITY=1
export AFL_NO_UI=1 AFL_FAST_CAL=1

# A seed that already crashes is a finding of its own.
status=0
for seed in "$work"/seeds/*; do
  (cd "$work" && "$program" "$seed" "$work/seed.xyz" >/dev/null 2>"$work/seed.err") || {
    code=$?
    if ((code > 2)); then
      echo "a seed crashes the converter (status $code): $(basename "$seed")"
      cp "$seed" "$findings/"
      cat "$work/seed.err"
      echo "=== the seed, base64:"
      base64 -w 76 "$seed"
      status=1
    fi
  }
done
((status == 0)) || exit 1

# run NAME SECONDS SEEDS PROGRAM ARGUMENTS...: one afl-fuzz session; @@ is
# the input (none: the input on standard input).
run() {
  local name=$1 time=$2 seeds=$3 target=$4
  shift 4
  mkdir -p "$work/$name"
  local words=$dictionary
  [[ $target == "$layout_program" ]] && words=$layout_dictionary
  echo "=== AFL++: $(basename "$target") $* for $time s"
  if ! (cd "$work/$name" &&
        afl-fuzz -i "$seeds" -o "$work/$name/out" -x "$words" -m none -t 3000 \
          -V "$time" -- "$target" "$@") >"$work/$name.log" 2>&1; then
    # What a machine may lack (shared memory, a core pattern AFL++ can
    # accept, processors of its own) is passed over; anything else fails.
    if grep -qE "shmget|shm_open|core_pattern|scaling_governor|free CPU cores" "$work/$name.log"; then
      echo "AFL++ cannot run on this machine; passed over:"
      tail -n 15 "$work/$name.log"
      return 0
    fi
    if [[ ! -f $work/$name/out/default/fuzzer_stats ]]; then
      echo "afl-fuzz failed:"
      tail -n 30 "$work/$name.log"
      return 1
    fi
  fi
  grep -E "execs_done|execs_per_sec|corpus_count|saved_crashes|saved_hangs" \
    "$work/$name/out/default/fuzzer_stats" 2>/dev/null | tr -s ' ' || true
  local found=0
  for kind in crashes hangs; do
    for input in "$work/$name/out/default/$kind"/id:*; do
      [[ -e $input ]] || continue
      cp "$input" "$findings/$name-$kind-$(basename "$input" | tr ':,' '__')"
      tell "$kind" "$input" "$target" "$@"
      found=1
    done
  done
  if ((found)); then
    echo "AFL++ found a crash or a hang: the inputs are in build/afl/findings/"
    return 1
  fi
}

# tell KIND INPUT PROGRAM ARGUMENTS...: a finding told so that it can be
# replayed from the log alone: the input whole (base64), and what the
# program says when started on it again (the sanitizer's report,
# symbolized).
tell() {
  local kind=$1 input=$2 target=$3
  shift 3
  local words=()
  for word in "$@"; do [[ $word == @@ ]] && words+=("$work/input") || words+=("$word"); done
  ((${#words[@]})) || words=("$work/input")  # the layout target takes a file too
  cp "$input" "$work/input"
  local shown
  shown=$(basename "$target")
  echo "=== $kind: $shown $* on $(basename "$input") ($(stat -c %s "$input") bytes), base64:"
  base64 -w 76 "$input"
  echo "=== to replay it: base64 -d >input <<'END' (the lines above) END;" \
       "${target#"$PWD"/} ${*//@@/input}$( (($#)) || echo input)"
  local code=0
  (cd "$work" && ASAN_OPTIONS=abort_on_error=1:symbolize=1:detect_leaks=1 \
     UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:symbolize=1:print_stacktrace=1 \
     timeout 10 "$target" "${words[@]}" >/dev/null 2>"$work/replay.err") || code=$?
  echo "=== started again: status $code$( ((code == 124)) && echo ' (still running after 10 s)')"
  head -n 200 "$work/replay.err"
}

half=$((seconds / 2))
run layout "$seconds" "$work/layout-seeds" "$layout_program" >"$work/layout.out" 2>&1 &
layout=$!
run fixed "$half" "$work/seeds" "$program" @@ F05quelt.xyz || status=1
run xyz "$((seconds - half))" "$work/seeds" "$program" --xyz @@ - || status=1
wait "$layout" || status=1
cat "$work/layout.out"
exit $status
