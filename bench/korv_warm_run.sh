#!/usr/bin/env bash
# A warm run of scripts/korv beside the program alone, on the README's example: the processor
# time (user and system, the script's own processes included) and the wall time of whole
# processes, the median of RUNS each (default 21), run in turns; then, when valgrind is there,
# the instructions of one run of each (callgrind, every process of the run counted). scripts/korv
# runs once first, so that the build is current and its stamp written. The aim: the script
# within 1.5 times the program, by processor time.
#
#   bench/korv_warm_run.sh [RUNS]
# KORV_SCRIPT names another script in place of scripts/korv (an older one, to compare);
# KORV_BUILD_DIR the build both run (build/run by default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-21}
build="${KORV_BUILD_DIR:-$top/build/run}"
cd "$top"
korv_script=${KORV_SCRIPT:-scripts/korv}
example=(examples/bracket.dxf -s examples/bracket_report.lsp)
"$korv_script" "${example[@]}" >/dev/null 2>&1

# Microseconds of one run of the command, its output dropped: "processor wall".
timed() {
  local TIMEFORMAT='%3U %3S' start end times user system
  start=$(date +%s%N)
  times=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  end=$(date +%s%N)
  read -r user system <<<"$times"
  echo $((10#${user/./} * 1000 + 10#${system/./} * 1000)) $(((end - start) / 1000))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)] / 1000}'; }

script_cpu=() script_wall=() program_cpu=() program_wall=()
for ((i = 0; i < runs; ++i)); do
  read -r cpu wall < <(timed "$korv_script" "${example[@]}")
  script_cpu+=("$cpu") script_wall+=("$wall")
  read -r cpu wall < <(timed "$build/bin/korv" "${example[@]}")
  program_cpu+=("$cpu") program_wall+=("$wall")
done
script=$(printf '%s\n' "${script_cpu[@]}" | median)
program=$(printf '%s\n' "${program_cpu[@]}" | median)
printf 'warm run of the README example, median of %d whole processes in turns (processor, wall):\n' "$runs"
printf '  %-19s %8.1f ms %8.1f ms\n' "$korv_script" "$script" "$(printf '%s\n' "${script_wall[@]}" | median)"
printf '  %-19s %8.1f ms %8.1f ms\n' "$build/bin/korv" "$program" "$(printf '%s\n' "${program_wall[@]}" | median)"
awk -v s="$script" -v p="$program" \
  'BEGIN {r = s / p; printf "  ratio               %8.2f (aim: at most 1.50 by processor time: %s)\n", r, r <= 1.5 ? "met" : "not met"}'

# Instructions of every process of a run (the script's shell, what it runs, the program).
instructions() {
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    awk '/Collected :/ {n += $NF} END {printf "%.1f", n / 1e6}'
}
if command -v valgrind >/dev/null; then
  si=$(instructions "$korv_script" "${example[@]}")
  pi=$(instructions "$build/bin/korv" "${example[@]}")
  awk -v s="$si" -v p="$pi" -v name="$korv_script" \
    'BEGIN {printf "instructions: %s %.1f M, the program %.1f M, ratio %.2f\n", name, s, p, s / p}'
fi
