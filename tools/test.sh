#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MX_BUILD_DIR:-$top/build}
"$top/tools/setup.sh"
"$top/tools/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 900
