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
# the list ([--xyz] [--all | --last] [--codata] [--]) go to f05toxyz. A
# failed conversion that left an empty output it created has it removed
# (an older file is never touched). The task's exit status is the
# converter's: 0 converted, 1 a data problem reported, 2 a diagnostic
# line; so `sacct -j JOBID --format=JobID,State,ExitCode` (with
# accounting) or `scontrol -o show job JOBID` (without, for a few minutes
# after the job) shows the failed structures as FAILED tasks, and each
# task's log (f05toxyz-JOBID_TASK.log) names its directory, what the
# converter printed and the exit status. Beside the log, in the directory
# the job was submitted from, f05toxyz-JOBID_TASK.json holds the same for
# programs: one JSON object, its "directory" and what f05toxyz --report
# json gives (input, status, frames, atoms, warnings, reports, output);
# `cat f05toxyz-JOBID_*.json` gathers them. An unknown option is refused
# (exit status 2) before the list is read. The f05toxyz on PATH is used,
# or the one named by F05TOXYZ.
#
#SBATCH --job-name=f05toxyz
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --mem=64M
#SBATCH --time=00:05:00
#SBATCH --output=f05toxyz-%A_%a.log
set -euo pipefail

options=()
output=F05quelt.xyz
while (($#)); do
  case $1 in
    --xyz) output=F05.xyz ;;
    --all | --last | --codata) ;;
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
list=${1:?usage: sbatch --array=1-N slurm-array.sh [--xyz] [--all | --last] [--codata] [--] LIST}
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
# An empty output this run created holds nothing; an older file stays.
if ((status != 0 && new)) && [[ -f $output && ! -L $output && ! -s $output ]]; then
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
