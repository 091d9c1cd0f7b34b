#!/usr/bin/env bash
# The source checks: clang-format (.clang-format) on every C++ file, and
# clang-tidy (.clang-tidy, tests/.clang-tidy) on every file the clang
# preset compiles (the Windows sources are the Windows build's, outside
# it; the headers come with the files that include them). Any finding or
# misformatted line fails the check.
#
#   lint.sh [--fix] [--changed | FILE...]
#     --fix      formats the files in place first (clang-tidy only reports)
#     --changed  only the C++ files that differ from main, committed or not
#     FILE...    only these files
# Jobs: LINT_JOBS (default 6).
set -euo pipefail
cd "$(dirname "$0")/.."

fix=false
changed=false
while (($#)); do
  case $1 in
    --fix) fix=true; shift ;;
    --changed) changed=true; shift ;;
    --) shift; break ;;
    -*) echo "lint.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done

is_source() { [[ $1 == *.cpp || $1 == *.h ]] && [[ $1 != build/* ]]; }
files=()
if (($#)); then
  files=("$@")
elif $changed; then
  base=$(git merge-base HEAD main)
  while IFS= read -r f; do
    is_source "$f" && [[ -f $f ]] && files+=("$f")
  done < <({ git diff --name-only "$base"; git ls-files --others --exclude-standard; } | sort -u)
else
  while IFS= read -r f; do
    is_source "$f" && [[ -f $f ]] && files+=("$f")
  done < <(git ls-files --cached --others --exclude-standard)
fi
((${#files[@]})) || { echo "lint.sh: no C++ files to check"; exit 0; }

status=0
if $fix; then clang-format -i "${files[@]}"; fi
echo "=== clang-format (${#files[@]} files)"
clang-format --dry-run -Werror "${files[@]}" || status=1

# clang-tidy reads the compile commands of the clang preset.
cmake --preset clang >/dev/null
database=build/clang/compile_commands.json
units=()
for f in "${files[@]}"; do
  [[ $f == *.cpp ]] && grep -q "\"file\": \"$PWD/$f\"" "$database" && units+=("$f")
done
echo "=== clang-tidy (${#units[@]} files)"
if ((${#units[@]})); then
  printf '%s\n' "${units[@]}" |
    xargs -P "${LINT_JOBS:-6}" -n 1 clang-tidy -p build/clang --quiet 2> >(grep -v ' warnings\? generated\.$' >&2) ||
    status=1
fi
if ((status)); then echo "lint.sh: findings above"; else echo "lint.sh: clean"; fi
exit $status
