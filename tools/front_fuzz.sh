#!/usr/bin/env bash
# The front's long fuzz run: one process per seed, so that what the allocator keeps after a seed that set up
# rings of gigabytes is given back before the next. Prints each seed's line and its peak resident size; a
# seed that crashes, hangs past its time or reports a fault makes the run fail.
#
#   tools/front_fuzz.sh [seconds] [first seed] [operations per seed]   defaults 600, 1, 20000
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
fuzz=${MX_BUILD_DIR:-$top/build}/bin/bench_front_fuzz
seconds=${1:-600}
seed=${2:-1}
operations=${3:-20000}
[ -x "$fuzz" ] || { echo "no $fuzz: build first (tools/build.sh)" >&2; exit 2; }

end=$(($(date +%s) + seconds))
failed=0
runs=0
while [ "$(date +%s)" -lt "$end" ]; do
    out=$(mktemp)
    "$fuzz" 0 "$seed" "$operations" >"$out" 2>&1 &
    pid=$!
    peak=0
    started=$(date +%s)
    while kill -0 "$pid" 2>/dev/null; do
        rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null)
        [ -n "$rss" ] && [ "$rss" -gt "$peak" ] && peak=$rss
        # One seed takes well under a minute; ten minutes is a hang.
        if [ $(($(date +%s) - started)) -gt 600 ]; then
            echo "seed $seed: no end after 600 s" >&2
            kill -9 "$pid"
        fi
        sleep 0.2
    done
    wait "$pid"
    status=$?
    grep '^seed' "$out"
    echo "  peak resident $((peak / 1024)) MiB, exit $status"
    if [ "$status" -ne 0 ]; then
        failed=$((failed + 1))
        tail -20 "$out" >&2
    fi
    rm -f "$out"
    runs=$((runs + 1))
    seed=$((seed + 1))
done
echo "$runs seeds, $failed failed"
[ "$failed" -eq 0 ]
