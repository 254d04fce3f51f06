#!/usr/bin/env bash
# A warm run of scripts/korv beside the program alone, on the README's example: the wall time of
# whole processes, the median of RUNS each (default 21), run in turns. scripts/korv runs once
# first, so that the build is current and its stamp written. The aim: the script within 1.5
# times the program.
#
#   bench/korv_warm_run.sh [RUNS]
# KORV_SCRIPT names another script in place of scripts/korv (an older one, to compare).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-21}
build="${KORV_BUILD_DIR:-$top/build/run}"
cd "$top"
korv_script=${KORV_SCRIPT:-scripts/korv}
example=(examples/bracket.dxf -s examples/bracket_report.lsp)
"$korv_script" "${example[@]}" >/dev/null 2>&1

# Milliseconds of one run of the command, its output dropped.
timed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)] / 1000}'; }

script_times=() program_times=()
for ((i = 0; i < runs; ++i)); do
  script_times+=("$(timed "$korv_script" "${example[@]}")")
  program_times+=("$(timed "$build/bin/korv" "${example[@]}")")
done
script=$(printf '%s\n' "${script_times[@]}" | median)
program=$(printf '%s\n' "${program_times[@]}" | median)
printf 'warm run of the README example, median of %d whole processes:\n' "$runs"
printf '  %-19s %8.1f ms\n' "$korv_script" "$script"
printf '  build/run/bin/korv  %8.1f ms\n' "$program"
awk -v s="$script" -v p="$program" 'BEGIN {printf "  ratio               %8.2f (aim: at most 1.50)\n", s / p}'
