#!/usr/bin/env bash
# Builds the decimal conversions and their tests for aarch64 and runs them
# under user-mode emulation: a target whose long double is not the 80-bit
# format, so only the software extended type can give the results.
#
# Two target builds, both with assertions on: the compiler's 128-bit
# integers, and the plain 64-bit code (RECORDIO_PORTABLE_WIDE). Besides the
# edge-case tables, each must reproduce the digest of a million random
# conversions of each kind that an x86-64 build of the same tests gives
# (and there checks against the 80-bit hardware). GoogleTest is compiled
# from the sources that libgtest-dev installs. Installs the cross compiler
# and qemu-user from Debian when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh g++-aarch64-linux-gnu qemu-user

cxx=aarch64-linux-gnu-g++
gtest_src=/usr/src/googletest/googletest
out=build/cross-aarch64
mkdir -p "$out"

flags=(-std=c++20 -O2 -static -pthread
       -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wold-style-cast
       -Wdouble-promotion -Werror)

# GoogleTest for the target once; it does not change between runs. The
# host uses the installed library.
if [[ ! -f $out/libgtest.a ]]; then
  echo "=== GoogleTest for aarch64"
  "$cxx" -std=c++20 -O2 -pthread -I"$gtest_src/include" -I"$gtest_src" \
    -c "$gtest_src/src/gtest-all.cc" -o "$out/gtest-all.o"
  "$cxx" -std=c++20 -O2 -pthread -I"$gtest_src/include" \
    -c "$gtest_src/src/gtest_main.cc" -o "$out/gtest_main.o"
  aarch64-linux-gnu-ar rcs "$out/libgtest.a" "$out/gtest-all.o" "$out/gtest_main.o"
fi

# Static links warn that gtest's unused socket code would need the glibc
# of the build at run time; that is noise here.
# build COMPILER BINARY LIBRARIES [FLAGS...]
build() {
  local compiler=$1 binary=$2 libraries=$3
  shift 3
  # shellcheck disable=SC2086  # the libraries are separate words
  if ! "$compiler" "${flags[@]}" "$@" -Irecordio/decimal/include -isystem "$gtest_src/include" \
       recordio/decimal/src/*.cpp tests/decimal/*.cpp $libraries -o "$out/$binary" \
       >"$out/$binary.log" 2>&1; then
    grep -v -e getaddrinfo -e MakeConnection "$out/$binary.log"
    return 1
  fi
}

echo "=== building: x86-64 host, aarch64 with 128-bit integers, aarch64 plain 64-bit"
build g++ decimal_tests_host "-lgtest_main -lgtest" &
host=$!
build "$cxx" decimal_tests_native_wide "$out/libgtest.a" &
native=$!
build "$cxx" decimal_tests_portable_wide -DRECORDIO_PORTABLE_WIDE "$out/libgtest.a" &
portable=$!
status=0
for job in "$host" "$native" "$portable"; do wait "$job" || status=1; done
((status == 0)) || exit 1

# The host's results, vouched for by its long double cross-check, give the
# digest the emulated target must reproduce.
echo "=== x86-64 host"
host_log=$("$out/decimal_tests_host" --gtest_brief=1 2>&1) || { echo "$host_log"; exit 1; }
echo "$host_log" | grep -E "PASSED|SKIPPED|FAILED" || true
digest=$(echo "$host_log" | grep -o "this target's digest: [0-9a-f]*" | awk '{print $NF}')
[[ -n $digest ]] || { echo "no digest from the host run"; exit 1; }
echo "digest $digest"

for variant in native_wide portable_wide; do
  echo "=== aarch64 under qemu ($variant)"
  F05_DECIMAL_DIGEST=$digest qemu-aarch64 "$out/decimal_tests_$variant" --gtest_brief=1
done
