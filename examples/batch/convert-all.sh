#!/usr/bin/env bash
# Converts many structures at once on one machine.
#
#   convert-all.sh [--xyz] [--all | --last | --frame N] [--codata] [--report json:FILE] [--] DIR...
#
# Every directory at or below the given ones that holds a file named F05,
# or a symbolic link named F05 to a file, is one structure: f05toxyz runs
# inside it and writes F05quelt.xyz beside it, or with --xyz the standard
# XYZ file F05.xyz. The options before the directories go to f05toxyz.
# As many conversions run at a time as there are processors (JOBS=n to
# change that). The f05toxyz on PATH is used, or the one named by F05TOXYZ.
#
# Afterwards every structure that failed is listed with its exit status
# (1: a data problem was reported, 2: a diagnostic line) and what the
# converter printed, and every one converted with warnings with them; a
# failed conversion that left an output it created (empty, or a count
# line of 0) has it removed (an older file is never touched). The last
# line counts them: "198 converted (3 with warnings), 2 failed". Exit
# status: 0 when every conversion succeeded (warnings or not), 1 when any
# failed or no F05 was found, 2 for a usage error.
#
# --report json:FILE writes FILE beside that list: one JSON object per
# structure, a line each, in the order of the list: its "directory" and
# what f05toxyz --report json gives for it (input, status, frames, atoms,
# warnings, reports, output).
#
# An argument before the directories that starts with '-' and is neither
# an option nor a directory is a mistyped option: a usage error before
# any directory is searched.
# Every argument after the options is a directory, whatever its name:
# blanks, newlines or a leading '-' are fine ('--' first for a directory
# named like an option).
set -euo pipefail

converter=${F05TOXYZ:-f05toxyz}
jobs=${JOBS:-$(nproc)}

options=()
output=F05quelt.xyz
summary=
usage="usage: ${0##*/} [--xyz] [--all | --last | --frame N] [--codata] [--report json:FILE] [--] DIR..."
while (($#)); do
  case $1 in
    --xyz) output=F05.xyz ;;
    --all | --last | --codata | --frame=*) ;;
    --frame)
      if (($# < 2)); then echo "$usage" >&2; exit 2; fi
      options+=("$1")
      shift
      ;;
    --report | --report=*)
      value=${1#--report=}
      if [[ $1 == --report ]]; then
        (($# > 1)) || { echo "$usage" >&2; exit 2; }
        shift
        value=$1
      fi
      [[ $value == json:?* ]] || { echo "${0##*/}: --report takes json:FILE, not $value" >&2; exit 2; }
      summary=${value#json:}
      shift
      continue
      ;;
    --) shift; break ;;
    -?*)
      # A directory may start with '-'; anything else that does is a
      # mistyped option, refused before any directory is searched.
      [[ -d $1 ]] && break
      echo "${0##*/}: unknown option $1" >&2
      echo "$usage" >&2
      exit 2
      ;;
    *) break ;;
  esac
  options+=("$1")
  shift
done
if (($# == 0)); then
  echo "$usage" >&2
  exit 2
fi
if ! command -v -- "$converter" >/dev/null; then
  echo "${0##*/}: cannot find the converter '$converter' (set F05TOXYZ)" >&2
  exit 2
fi
converter=$(command -v -- "$converter")
[[ $converter == /* ]] || converter=$PWD/$converter

# find would take an argument beginning with '-' for an expression.
roots=()
for dir in "$@"; do
  [[ $dir == -* ]] && dir=./$dir
  roots+=("$dir")
done

# A variable named F05 or F05quelt.xyz (any letter case) would send every
# conversion to the same file; each structure uses its own.
clear_redirections=()
while IFS= read -r -d '' entry; do
  name=${entry%%=*}
  case ${name,,} in
    f05 | f05quelt.xyz) clear_redirections+=(-u "$name") ;;
  esac
done < <(env -0)

results=$(mktemp -d)
trap 'rm -rf -- "$results"' EXIT

# One job per structure: its exit status, its directory and what the
# converter printed go to a file of its own, so parallel jobs never mix
# their output.
convert_one='
  input=$5
  case $input in */*) dir=${input%/*} ;; *) dir=. ;; esac
  report=$(mktemp "$2/job.XXXXXXXX") || exit 1
  status=0
  new=1
  if [ -e "$dir/$3" ] || [ -L "$dir/$3" ]; then new=0; fi
  console=$(cd -- "$dir" && exec "$1" $4 --report "json:$2/summary.${report##*/job.}" -- F05 "$3" 2>&1) || status=$?
  # An output a failed run created holds no atom (it is empty, or a
  # count line of 0); an older file stays.
  if [ "$status" != 0 ] && [ "$new" = 1 ] && [ -f "$dir/$3" ] && [ ! -L "$dir/$3" ]; then
    rm -f -- "$dir/$3"
  fi
  printf "%s\0%s\0%s" "$status" "$dir" "$console" >"$report"
'

set +e
find "${roots[@]}" -name F05 -xtype f -print0 |
  env "${clear_redirections[@]}" \
    xargs -0 -r -n 1 -P "$jobs" bash -c "$convert_one" convert-one "$converter" "$results" \
      "$output" "${options[*]}"
pipe=("${PIPESTATUS[@]}")
set -e
# find has said on standard error which directory it could not search;
# xargs gives 123 when a job failed, which the reports tell in detail.
search_failed=$((pipe[0] != 0))
if ((pipe[2] != 0 && pipe[2] != 123)); then
  echo "${0##*/}: xargs failed with status ${pipe[2]}" >&2
  exit 1
fi

declare -A report_of=()
for report in "$results"/job.*; do
  [[ -e $report ]] || continue
  { IFS= read -r -d '' status; IFS= read -r -d '' dir; } <"$report"
  report_of[$dir]=$report
done

total=0
failed=0
warned=0
while IFS= read -r -d '' dir; do
  {
    IFS= read -r -d '' status
    IFS= read -r -d '' _
    IFS= read -r -d '' console || true
  } <"${report_of[$dir]}"
  total=$((total + 1))
  # A conversion that succeeded prints nothing but its warnings.
  if [[ $status != 0 ]]; then
    failed=$((failed + 1))
    printf 'FAILED (exit %s): %s\n' "$status" "$dir"
  elif [[ -n $console ]]; then
    warned=$((warned + 1))
    printf 'WARNING: %s\n' "$dir"
  fi
  if [[ -n $console ]]; then
    printf '%s\n' "$console" | tr -d '\r' | sed 's/^/    /'
  fi
done < <(((${#report_of[@]})) && printf '%s\0' "${!report_of[@]}" | sort -z)

if ((total == 0)); then
  echo "${0##*/}: no file F05 found" >&2
  exit 1
fi

# A directory as a JSON string: quote, backslash and control characters
# escaped; other bytes as they are.
json_string() {
  local text=$1 out= c i code
  local LC_ALL=C
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      \" | \\) out+="\\$c" ;;
      [[:cntrl:]]) printf -v code '%d' "'$c"; printf -v c '\\u%04x' "$code"; out+=$c ;;
      *) out+=$c ;;
    esac
  done
  printf '"%s"' "$out"
}

if [[ -n $summary ]]; then
  while IFS= read -r -d '' dir; do
    object=$(cat -- "$results/summary.${report_of[$dir]##*/job.}" 2>/dev/null) || object='{"status":null}'
    printf '{"directory":%s,%s\n' "$(json_string "$dir")" "${object#\{}"
  done < <(printf '%s\0' "${!report_of[@]}" | sort -z) >"$summary"
fi
if ((warned > 0)); then
  printf '%d converted (%d with warnings), %d failed\n' "$((total - failed))" "$warned" "$failed"
else
  printf '%d converted, %d failed\n' "$((total - failed))" "$failed"
fi
((failed == 0 && search_failed == 0))
