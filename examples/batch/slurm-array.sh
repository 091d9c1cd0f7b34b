#!/usr/bin/env bash
# Converts one structure directory per Slurm array task.
#
# List the directories once, NUL-separated so that any name works, and
# submit one task per directory (-xtype f: an F05 that is a file or a
# symbolic link to one):
#
#   find "$PWD/structures" -name F05 -xtype f -printf '%h\0' > structures.list
#   n=$(tr -cd '\0' < structures.list | wc -c)
#   sbatch --array=1-"$n" slurm-array.sh --xyz structures.list
#
# (Add %50 to the array range to run at most 50 tasks at a time.) Task i
# converts the i-th directory of the list: F05 there into F05.xyz in the
# standard XYZ form with --xyz, else into F05quelt.xyz. The options before
# the list ([--xyz] [--all | --last | --frame N] [--codata] [--]) go to
# f05toxyz. A failed conversion that left an output it created (empty, or
# a count line of 0) has it removed (an older file is never touched). The task's exit status is the
# converter's: 0 converted, 1 a data problem reported, 2 a diagnostic
# line; so `sacct -j JOBID --format=JobID,State,ExitCode` (with
# accounting) or `scontrol -o show job JOBID` (without, for a few minutes
# after the job) shows the failed structures as FAILED tasks, and each
# task's log (f05toxyz-JOBID_TASK.log) names its directory, what the
# converter printed (its warnings too) and the exit status. Beside the log,
# in the directory the job was submitted from, f05toxyz-JOBID_TASK.json
# holds the same for programs: one JSON object, its "directory" and what
# f05toxyz --report json gives (input, status, frames, atoms, warnings,
# reports, output); `cat f05toxyz-JOBID_*.json` gathers them. An unknown
# option is refused (exit status 2) before the list is read. The f05toxyz
# on PATH is used, or the one named by F05TOXYZ.
#
# Afterwards, outside Slurm, the task logs summed up as convert-all.sh sums
# up its run: each failed structure and each one converted with warnings,
# with its directory and what the converter printed, then a line like
# "198 converted (3 with warnings), 2 failed"; exit status 0 when none
# failed:
#
#   slurm-array.sh --summary f05toxyz-JOBID_*.log
#
#SBATCH --job-name=f05toxyz
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --mem=64M
#SBATCH --time=00:05:00
#SBATCH --output=f05toxyz-%A_%a.log
set -euo pipefail

if [[ ${1-} == --summary ]]; then
  shift
  total=0
  failed=0
  warned=0
  for log in "$@"; do
    first=$(head -n 1 -- "$log")
    last=$(tail -n 1 -- "$log")
    dir=${first#task *: }
    if [[ $last == "task "*": exit status "* ]]; then
      status=${last##*: exit status }
      printed=$(sed '1d;$d' -- "$log" | tr -d '\r')
    else
      status="none, unfinished"  # a task killed before its end
      printed=$(sed '1d' -- "$log" | tr -d '\r')
    fi
    total=$((total + 1))
    # A conversion that succeeded prints nothing but its warnings.
    if [[ $status != 0 ]]; then
      failed=$((failed + 1))
      printf 'FAILED (exit %s): %s\n' "$status" "$dir"
    elif [[ -n $printed ]]; then
      warned=$((warned + 1))
      printf 'WARNING: %s\n' "$dir"
    fi
    if [[ -n $printed ]]; then
      printf '%s\n' "$printed" | sed 's/^/    /'
    fi
  done
  if ((warned > 0)); then
    printf '%d converted (%d with warnings), %d failed\n' "$((total - failed))" "$warned" "$failed"
  else
    printf '%d converted, %d failed\n' "$((total - failed))" "$failed"
  fi
  exit $((failed > 0))
fi

options=()
output=F05quelt.xyz
usage="usage: sbatch --array=1-N slurm-array.sh [--xyz] [--all | --last | --frame N] [--codata] [--] LIST"
while (($#)); do
  case $1 in
    --xyz) output=F05.xyz ;;
    --all | --last | --codata | --frame=*) ;;
    --frame)
      if (($# < 2)); then echo "$usage" >&2; exit 2; fi
      options+=("$1")
      shift
      ;;
    --) shift; break ;;
    -?*)
      # The list may start with '-'; anything else that does is a
      # mistyped option.
      [[ -f $1 ]] && break
      echo "${0##*/}: unknown option $1" >&2
      echo "usage: sbatch --array=1-N slurm-array.sh [--xyz] [--all | --last] [--codata] [--] LIST" >&2
      exit 2
      ;;
    *) break ;;
  esac
  options+=("$1")
  shift
done
list=${1:?$usage}
task=${SLURM_ARRAY_TASK_ID:?not running as a Slurm array task}
converter=${F05TOXYZ:-f05toxyz}

mapfile -d '' -t dirs <"$list"
if ((task < 1 || task > ${#dirs[@]})); then
  echo "task $task: the list $list has ${#dirs[@]} directories" >&2
  exit 2
fi
dir=${dirs[task - 1]}

printf 'task %s: %s\n' "$task" "$dir"
# The task's summary for programs, beside its log.
summary=${SLURM_SUBMIT_DIR:-$PWD}/f05toxyz-${SLURM_ARRAY_JOB_ID:-$$}_$task.json
cd -- "$dir"
# A variable named F05 or F05quelt.xyz (any letter case) would redirect
# the files of every task to the same place.
clear_redirections=()
while IFS= read -r -d '' entry; do
  name=${entry%%=*}
  case ${name,,} in
    f05 | f05quelt.xyz) clear_redirections+=(-u "$name") ;;
  esac
done < <(env -0)

new=1
if [[ -e $output || -L $output ]]; then new=0; fi
status=0
env "${clear_redirections[@]}" "$converter" "${options[@]}" --report "json:$summary.part" -- F05 "$output" ||
  status=$?
# An output a failed run created holds no atom (it is empty, or a count
# line of 0); an older file stays.
if ((status != 0 && new)) && [[ -f $output && ! -L $output ]]; then
  rm -f -- "$output"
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
object=$(cat -- "$summary.part" 2>/dev/null) || object='{"status":null}'
rm -f -- "$summary.part"
printf '{"directory":%s,%s\n' "$(json_string "$dir")" "${object#\{}" >"$summary"
printf 'task %s: exit status %s\n' "$task" "$status"
exit "$status"
