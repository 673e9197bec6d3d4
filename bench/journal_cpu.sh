#!/usr/bin/env bash
# CPU use of the program under Xvfb with the board's live patterns moving,
# without and then with the "Journal ORBA2" window open. Runs from
# examples/, as ./run.sh does. Usage: bench/journal_cpu.sh [seconds] [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
runs=${2:-1}

scenario=$(mktemp --suffix=.ini)
trap 'rm -f "$scenario"' EXIT
printf '[board]\nlocked=0\n[io]\nlive_patterns=1\n' >"$scenario"

for ((run = 1; run <= runs; run++)); do
  for mode in "" journal; do
    (cd examples && ORBA2_SIM_CONFIG=$scenario xvfb-run -a -s "-screen 0 1280x1024x24" \
      ../build/bin/journal_window_cpu "$seconds" $mode 2>/dev/null)
  done
done
