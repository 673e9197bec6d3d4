#!/usr/bin/env bash
# CPU use of the running program under Xvfb, connected to the virtual board.
# Usage: bench/idle_cpu.sh [seconds] [live]   (live: the board's inputs and
# analog waves keep moving; default: nothing moves). It runs from examples/,
# as ./run.sh does, so the example script's Timer runs on every tick.
# Prints percent of one core.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
patterns=0
[ "${2:-}" = live ] && patterns=1

scenario=$(mktemp --suffix=.ini)
trap 'rm -f "$scenario"' EXIT
printf '[board]\nlocked=0\n[io]\nlive_patterns=%s\n' "$patterns" >"$scenario"

ORBA2_SIM_CONFIG=$scenario SECONDS_TO_MEASURE=$seconds xvfb-run -a -s "-screen 0 800x800x24" bash -c '
  (cd examples && exec ../build/bin/orbalink-testcenter) &
  pid=$!
  sleep 3   # start-up and first paint are not what we measure
  ticks() { awk "{print \$14 + \$15}" /proc/$pid/stat; }
  before=$(ticks)
  sleep "$SECONDS_TO_MEASURE"
  after=$(ticks)
  kill $pid; wait $pid 2>/dev/null || true
  hz=$(getconf CLK_TCK)
  awk -v t=$((after - before)) -v hz=$hz -v s="$SECONDS_TO_MEASURE" \
    "BEGIN { printf \"cpu_percent_of_one_core=%.2f over %d s\\n\", 100 * t / hz / s, s }"
' 2>/dev/null
