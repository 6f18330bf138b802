#!/usr/bin/env bash
# Sets up the machine, builds everything and runs the program's main job.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/setup.sh"
"$top/tools/build.sh"
# The main job: the program measures a recorded video and writes its session.
"$top/tools/measure.sh"
