#!/usr/bin/env bash
# Sets up, builds and runs every test. Usage: ./test.sh [build-dir] [extra cmake args...]
set -euo pipefail
cd "$(dirname "$0")"

./tools/setup-packages.sh

build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
