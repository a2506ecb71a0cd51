#!/usr/bin/env bash
# Start-up to the first painted map with the shipped data, against the floor of an empty Qt
# window started the same way, and the resident memory with the data loaded.
# Usage: bench/desktop/first_paint.sh EMPTY_PROGRAM MAP_PROGRAM [RUNS]
#   e.g. cmake --build build --target bench_first_paint
# Both programs make a QApplication, show a 1040 by 720 window and end at its first paint;
# the map program first makes the map window, which loads the map files, the caches and the
# cities, with the start-up dialog open and painting its progress meanwhile, as the program
# starts. The data load is measured without the dialog (MAP_PROGRAM silent). The platform is $QT_QPA_PLATFORM (offscreen when unset; run under xvfb-run with
# QT_QPA_PLATFORM=xcb for an X server). Goal: map <= 1.5 x empty + the data load the map
# program measures itself; resident memory <= 150 MB. Prints figures only; passes or fails
# nothing.
set -euo pipefail

empty=$(realpath "${1:?usage: first_paint.sh EMPTY_PROGRAM MAP_PROGRAM [RUNS]}")
map=$(realpath "${2:?usage: first_paint.sh EMPTY_PROGRAM MAP_PROGRAM [RUNS]}")
runs=${3:-30}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# mean_ms PROGRAM: mean wall time of whole runs in milliseconds, after warm-up runs.
mean_ms() {
    if command -v hyperfine >/dev/null; then
        hyperfine -N --style none --warmup 3 --runs "$runs" --export-csv "$work/t.csv" "$1" >/dev/null 2>&1
        awk -F, 'NR == 2 { printf "%.2f", $2 * 1000 }' "$work/t.csv"
    else
        local i t0 t1 total=0
        for i in 1 2 3; do "$1" >/dev/null 2>&1; done
        for i in $(seq "$runs"); do
            t0=$(date +%s%N)
            "$1" >/dev/null 2>&1
            t1=$(date +%s%N)
            total=$((total + t1 - t0))
        done
        awk -v t="$total" -v n="$runs" 'BEGIN { printf "%.2f", t / n / 1e6 }'
    fi
}

# The data load and memory of the map program: the mean load over a few runs.
load_total=0
for i in 1 2 3 4 5; do
    line=$("$map" silent 2>/dev/null)
    load_total=$(awk -v a="$load_total" -v l="$line" 'BEGIN { split(l, w, " "); printf "%.3f", a + w[3] }')
done
load=$(awk -v t="$load_total" 'BEGIN { printf "%.2f", t / 5 }')
empty_line=$("$empty" 2>/dev/null)

empty_ms=$(mean_ms "$empty")
map_ms=$(mean_ms "$map")

echo "platform:            $QT_QPA_PLATFORM, $runs runs each"
echo "empty window:        $empty_ms ms to the first paint ($empty_line)"
echo "map window:          $map_ms ms to the first paint"
dialog_line=$("$map" 2>/dev/null)
echo "  its data load:     $load ms (no dialog)"
echo "  with the dialog:   $dialog_line"
echo "  at the first paint: $line"
awk -v e="$empty_ms" -v m="$map_ms" -v l="$load" 'BEGIN {
    goal = 1.5 * e + l
    printf "goal 1.5 x empty + load = %.2f ms: map is %.2f x that (%s)\n", goal, m / goal, m <= goal ? "met" : "missed"
    printf "map less its data load = %.2f x the empty window\n", (m - l) / e
}'
rss=$(awk -v l="$line" 'BEGIN { n = split(l, w, " "); for (i = 1; i <= n; ++i) if (w[i] == "resident") print w[i + 1] }')
awk -v r="$rss" 'BEGIN { printf "resident memory with the data loaded: %.1f MB (goal <= 150 MB: %s)\n", r / 1024, r / 1024 <= 150 ? "met" : "missed" }'
