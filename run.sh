#!/usr/bin/env bash
# Sets up, builds and starts the test center against the virtual board.
set -euo pipefail
cd "$(dirname "$0")"

./tools/setup-packages.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: start it under a virtual one with  xvfb-run -a ./run.sh" >&2
  exit 1
fi

# The example scenario unless the user chose another one.
export ORBA2_SIM_CONFIG=${ORBA2_SIM_CONFIG:-$PWD/examples/virtual-board.ini}
cd examples
exec ../build/bin/orbalink-testcenter "$@"
