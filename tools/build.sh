#!/usr/bin/env bash
# Configures and builds the whole tree into build/ (or $MX_BUILD_DIR). Extra arguments go to cmake's configure step.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MX_BUILD_DIR:-$top/build}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${MX_BUILD_TYPE:-RelWithDebInfo}" \
      -DMX_WARNINGS_AS_ERRORS=ON "$@"
cmake --build "$build" --parallel "$(nproc)"
