#!/usr/bin/env bash
# Fuzzes the workbook engine's package reader and formula evaluator with libFuzzer (Debian's clang and
# libclang-rt-14-dev), each for $FUZZ_SECONDS (600 unless told), with AddressSanitizer and
# UndefinedBehaviorSanitizer. Run by hand, never by CI. Findings (crash-*, timeout-*, oom-*) land in
# $FUZZ_DIR (build-fuzz/ unless told), with a log per target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-600}
mkdir -p "$out"

sources=()
# The desktop opener the report pipeline links, without the trash, which needs GIO.
for file in "$top"/workbook/*.cpp "$top"/platform/base/*.cpp "$top"/platform/process/Process.cpp \
    "$top"/platform/process/ShellOpen.cpp; do
    sources+=("$file")
done
flags=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -DMX_WORKBOOK_FULL=1 -I"$top" -I/usr/include/minizip)
libs=(-lpugixml -lminizip -lz -lpthread -ldl)

for target in PackageFuzzer FormulaFuzzer; do
    echo "fuzz: building $target"
    clang++ "${flags[@]}" "${sources[@]}" "$top/workbook/fuzz/$target.cpp" "${libs[@]}" -o "$out/$target"
done

# Seeds: the test fixtures for the package reader, formulas of the kinds the tests use for the evaluator.
/usr/bin/python3 "$top/workbook/tests/fixtures/make_fixtures.py" "$out/fixtures" >/dev/null
mkdir -p "$out/corpus/PackageFuzzer" "$out/corpus/FormulaFuzzer"
cp "$out"/fixtures/*.xlsx "$out/corpus/PackageFuzzer/"
n=0
for package in "$out"/fixtures/*.xlsx; do
    for part in $(zipinfo -1 "$package" 2>/dev/null | grep -i -E 'worksheets/[^/]*\.xml$|sharedstrings\.xml$'); do
        n=$((n + 1))
        case "$part" in *[Ss]hared*) selector='\001' ;; *) selector='\000' ;; esac
        { printf "$selector"; unzip -p "$package" "$part"; } >"$out/corpus/PackageFuzzer/part$n"
    done
done
i=0
while IFS= read -r formula; do
    i=$((i + 1))
    printf '%s' "$formula" > "$out/corpus/FormulaFuzzer/seed$i"
done <<'FORMULAS'
1+2*3
-2^2
SUM(X!A1:D2,5)/0
IF(A1>0,"a""b",[A1-B1])
COUNTIF(A1:A9,0≥B1)+SUMIF(A1:A4,">2",B1:B4)
HLOOKUP("b",X!A1:C2,"0x2",0)&VLOOKUP(2,A1:B4,2,FALSE)
INDEX(X!A1:C5,2,3)+OFFSET(B5,-1,1)+CELL("row",Y!B7)
DATEVALUE("2024-01-05 12:30")+TIMEVALUE(B2)
LARGE(1:3,1)+SMALL(A:B,2)
CONCATENATE(T(5),LOWER("ABC"),UPPER(C1))@IFNA(#N/A,IFERROR(1/0,2))
'Y'!$A$1+x!b5+NOSHEET!A1
STDEV.P(A1:B2)+STDEV(1,2)+AVERAGE(A1:A3)+MIN(1,2)+MAX(1)+ABS(-1)+SQRT(4)
FORMULAS

status=0
for target in PackageFuzzer FormulaFuzzer; do
    echo "fuzz: running $target for $seconds s"
    (cd "$out" && "./$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        "corpus/$target" >"$target.log" 2>&1) || status=1
    tail -n 12 "$out/$target.log"
done
ls "$out" | grep -E '^(crash|timeout|oom|leak)-' && status=1
echo "fuzz: done (status $status); logs and findings in $out"
exit $status
