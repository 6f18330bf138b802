#!/usr/bin/env bash
# The program's main job on a recorded video: makes a 40 s clip (640x480, motion JPEG in AVI) under build/run,
# measures it with "MurvexEx /measure <clip> /out <result>", and prints the session folder and its files.
# Fails when the run writes no session, or a result document or the photo archive does not check.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${MX_BUILD_DIR:-$top/build}
run=$build/run
program=$build/bin/MurvexEx
limit=${MX_MEASURE_TIMEOUT:-300}

rm -rf "$run"
mkdir -p "$run/result" "$run/config" "$run/runtime"
chmod 700 "$run/runtime"
clip=$run/clip.avi
# 1000 frames at 25 frames per second: 40 s.
gst-launch-1.0 -q videotestsrc num-buffers=1000 pattern=ball \
    ! video/x-raw,width=640,height=480,framerate=25/1 ! jpegenc ! avimux ! filesink location="$clip"
echo "measure: clip $clip ($(stat -c %s "$clip") bytes)"

# The program keeps its settings and locks of this run to itself.
export XDG_CONFIG_HOME=$run/config XDG_RUNTIME_DIR=$run/runtime NO_AT_BRIDGE=1
command=("$program" /measure "$clip" /out "$run/result/clip.xml")
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    runner=(timeout "$limit")
else
    runner=(timeout "$limit" xvfb-run -a -s "-screen 0 1280x1024x24")
fi
start=$(date +%s%N)
status=0
"${runner[@]}" "${command[@]}" || status=$?
ms=$((($(date +%s%N) - start) / 1000000))
echo "measure: the program ran $((ms / 1000)).$(printf '%03d' $((ms % 1000))) s for a 40 s clip (exit status $status)"

mapfile -t files < <(find "$run/result" -type f | sort)
if [ ${#files[@]} -eq 0 ]; then
    echo "measure: the run wrote no session into $run/result" >&2
    exit 1
fi
for folder in $(printf '%s\n' "${files[@]}" | xargs -n1 dirname | sort -u); do
    echo "measure: session folder $folder"
done
for file in "${files[@]}"; do
    echo "  $(stat -c %s "$file") $file"
    case "$file" in
    *.xml) xmllint --noout "$file" ;;
    *.zip) unzip -tq "$file" ;;
    esac
done
