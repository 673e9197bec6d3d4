#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan and UBSan in their own
# build folder and runs each for a bounded time from its seeds.
# Usage: tests/fuzz/run.sh [seconds per target] [build-dir]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-25}
build_dir=${2:-build-fuzz}
targets=(fuzz_int_text fuzz_parameter_file fuzz_scenario fuzz_cell_text fuzz_bridge_frames)

cmake -S . -B "$build_dir" -G Ninja -DOTC_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  "-DCMAKE_C_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer" >/dev/null
cmake --build "$build_dir" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  corpus="$build_dir/corpus/$name"
  mkdir -p "$corpus" "$build_dir/crashes"
  echo "== $target: ${seconds}s"
  "$build_dir/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build_dir/crashes/$name-" "$corpus" "tests/fuzz/seeds/$name" 2>&1 | tail -n 12
done
