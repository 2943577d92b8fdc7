#!/usr/bin/env bash
# Runs the start-up benchmark on an X server of its own (Xvfb), as users
# start the program: builds the benchmarks first.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/common.sh"
dir="${PF_BENCH_BUILD_DIR:-$ROOT/build-bench}"
pf_configure "$dir" -DCMAKE_BUILD_TYPE=Release -DPF_BUILD_BENCH=ON -DPF_BUILD_TESTS=OFF
cmake --build "$dir" -j "$JOBS" --target bench_startup
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s '-screen 0 1280x800x24' "$dir/bench/bench_startup" "$@"
