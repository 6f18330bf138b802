#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the program's main job.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MX_BUILD_DIR:-$top/build}
"$top/tools/setup.sh"
"$top/tools/build.sh"
# The main job until the GUI program exists: the engine benchmark, in both builds.
"$build/bin/bench_engine_AVX" "$@"
"$build/bin/bench_engine_SSE" "$@"
