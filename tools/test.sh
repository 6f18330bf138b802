#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test; then builds the concurrency tests once more with
# ThreadSanitizer (in build-tsan/, or $MX_TSAN_BUILD_DIR) and runs them there.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MX_BUILD_DIR:-$top/build}
tsan=${MX_TSAN_BUILD_DIR:-$top/build-tsan}
"$top/tools/setup.sh"
"$top/tools/build.sh"
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 900

# Only the tests labelled "thread" and what they link are built here.
cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMX_WARNINGS_AS_ERRORS=ON \
      -DMX_SANITIZE=thread -DMX_BUILD_BENCH=OFF
cmake --build "$tsan" --parallel "$(nproc)" --target thread_sanitizer_tests
ctest --test-dir "$tsan" --output-on-failure --parallel "$(nproc)" --timeout 900 -L thread
