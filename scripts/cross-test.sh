#!/usr/bin/env bash
# The whole suite on the other targets, all three at once:
#   windows  Windows x86-64 (mingw-w64) under wine; then the Windows and
#            the Linux converter on the same real files must give the same
#            bytes (scripts/same-bytes.py), and the .zip is made and checked;
#   s390x    Linux on a big-endian processor under qemu, with the plain
#            64-bit wide arithmetic of the decimal conversions
#            (F05_PORTABLE_WIDE) and the word-at-a-time line scans
#            (F05_PORTABLE_SCAN) in the product, so that their big-endian
#            branches run in every test;
#   aarch64  Linux on aarch64 under qemu, whose long double is not the
#            80-bit format.
# Each must also reproduce the digest of a million random decimal
# conversions of each kind that the x86-64 build gives (and there checks
# against the 80-bit hardware). Installs the toolchains, wine and qemu
# from Debian when they are missing. Logs: build/cross-<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh g++-mingw-w64-x86-64-posix wine wine64 qemu-user g++-s390x-linux-gnu \
                 g++-aarch64-linux-gnu googletest python3

echo "=== x86-64 digest"
cmake --preset gcc >/dev/null
cmake --build --preset gcc --target decimal_tests f05toxyz >/dev/null
digest=$(build/gcc/tests/decimal_tests --gtest_filter='CrossPlatform.*' 2>&1 |
         grep -o "this target's digest: [0-9a-f]*" | awk '{print $NF}' || true)
[[ -n $digest ]] || { echo "no digest from the x86-64 build"; exit 1; }
echo "digest $digest"
export F05_DECIMAL_DIGEST=$digest

# The Windows .zip: the program, README and every file it links, the
# manual page as text and the licence, and the program taken from it
# converts the example alone.
windows_package() {
  rm -f build/windows/f05toxyz-*-win64.zip
  (cd build/windows && cpack) || return 1
  local work
  work=$(mktemp -d)
  python3 -m zipfile -e build/windows/f05toxyz-*-win64.zip "$work/unpacked"
  local top=("$work"/unpacked/f05toxyz-*-win64)
  local wanted=(f05toxyz.exe README.md f05toxyz.txt)
  [[ ! -f LICENSE ]] || wanted+=(LICENSE)
  for name in "${wanted[@]}"; do
    [[ -f $top/$name ]] || { echo "the .zip lacks $name"; rm -rf "$work"; return 1; }
  done
  # Every file the README links lies in the .zip where the link points.
  local link
  while IFS= read -r link; do
    [[ -e $top/$link ]] || { echo "the .zip lacks $link, which its README links"; rm -rf "$work"; return 1; }
  done < <(grep -o '](\([^)#:]*\))' README.md | sed 's/^](//; s/)$//' | sort -u)
  # The text keeps the page's letters beyond ASCII.
  grep -q 'ångström' "$top/f05toxyz.txt" || { echo "the manual text lost its letters"; rm -rf "$work"; return 1; }
  mkdir "$work/run" && cp examples/F05 "$work/run/"
  (cd "$work/run" && "$wine" "$top/f05toxyz.exe") &&
    cmp "$work/run/F05quelt.xyz" examples/F05quelt.xyz && echo "the .zip's program converts the example"
  local status=$?
  rm -rf "$work"
  return $status
}

# target: configure, build and test; for Windows the same-bytes run and
# the package after.
run_target() {
  local target=$1
  if [[ $target == windows ]]; then
    # The build starts several test programs at once (to list their tests);
    # one that starts while wine is still making its prefix fails. So the
    # prefix is made first, alone, and wine waited for.
    mkdir -p build/windows
    WINEPREFIX=$PWD/build/windows/wine WINEDEBUG=-all "$wine" wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX=$PWD/build/windows/wine wineserver -w || true
  fi
  cmake --workflow --preset "$target" || return 1
  if [[ $target == windows ]]; then
    # A UTF-8 locale, as the suite has, for the names beyond ASCII.
    export WINEPREFIX=$PWD/build/windows/wine WINEDEBUG=-all LC_ALL=C.UTF-8
    scripts/same-bytes.py build/gcc/app/f05toxyz build/windows/app/f05toxyz.exe || return 1
    windows_package || return 1
  fi
}
wine=/usr/lib/wine/wine64
[[ -x $wine ]] || wine=wine

targets=(windows s390x aarch64)
declare -A job started
for target in "${targets[@]}"; do
  started[$target]=$SECONDS
  run_target "$target" >"build/cross-$target.log" 2>&1 &
  job[$target]=$!
done
status=0
for target in "${targets[@]}"; do
  if wait "${job[$target]}"; then
    result=passed
  else
    result=FAILED
    status=1
  fi
  echo "=== $target: $result (log build/cross-$target.log, done $((SECONDS - started[$target])) s after the start)"
  grep -E "tests passed|cases the same|SameResultsAsAnotherTarget|example$" "build/cross-$target.log" || true
  if [[ $result == FAILED ]]; then tail -n 40 "build/cross-$target.log"; fi
done
exit $status
