#!/usr/bin/env bash
# The shell's benchmarks on a private X server: cold start to the first
# painted window (first run and median of ten) and the repaint counts.
# Usage: bench/shell_bench.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
if [ -z "${OSTREL_IN_XVFB:-}" ]; then
  exec env OSTREL_IN_XVFB=1 xvfb-run -a -s "-screen 0 1440x900x24" bash "$0" "$@"
fi
# Qt wants a private runtime folder; the X server gives none.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime
"$build/bench/bench_shell_start"
"$build/bench/bench_shell_repaints"
