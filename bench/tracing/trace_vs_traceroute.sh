#!/usr/bin/env bash
# Wall time of a whole trace, hopscope against traceroute, on the test network.
# Usage: bench/tracing/trace_vs_traceroute.sh HOPSCOPE [RUNS]
#   e.g. bash bench/tracing/trace_vs_traceroute.sh build/src/app/hopscope
#   or   cmake --build build --target bench_tracing
#
# Both run from hs-client over the same route, both resolve the destination and the reverse
# name of every hop, both send one probe per TTL and one at a time:
#   hopscope --trace HOST   against   traceroute -I -q 1 -N 1 HOST
# Routes: r3.hop.test (3 hops), far.hop.test (8 hops) and dest.hop.test (6 hops), all routers
# answering; far.hop.test with UDP and TCP probes (--method udp against traceroute -U, which
# the destination answers with a port unreachable; --method tcp against traceroute -T, which
# it answers with a RST; goal <= 1.05 x, hopscope's probes through its probe helper); then
# dest.hop.test with r3 silent, where each side waits 5 s for the missing answer
# (--probe-timeout 5000 against traceroute -w 5,0,0). The goal of the serial trace is
# <= 1.05 x traceroute -I -q 1 -N 1. Then hopscope --trace --fast (up to 16 probes at once)
# on the silent-router route against traceroute -I with its defaults (3 probes a hop, 16 at
# once, a silent hop's wait cut to 10 times a later hop's round trip; goal <= 1.0 x), and
# against mtr -r -c 1 (reported). Every row times both sides in the same run, on the same
# route with the same router silent, each resolving the destination and every hop's name.
# Then the same routes over IPv6 (-6 on both sides). Last, the peak memory (largest
# resident set) of a trace process against traceroute's on the same route (goal <= 1.2 x),
# with and without -n.
# The script prints figures only; it is no test and passes or fails nothing. Needs root.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tb=$here/../../tests/testbed/testbed.sh
prog=$(realpath "${1:?usage: trace_vs_traceroute.sh HOPSCOPE [RUNS]}")
runs=${2:-20}
goal=1.05
work=$(mktemp -d)
owner=$work/testbed.owner

if [ "$(id -u)" -ne 0 ]; then
    echo "the tracing benchmark needs root (it builds the test network)" >&2
    exit 1
fi
command -v traceroute >/dev/null || { echo "traceroute is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is not installed (it measures peak memory)" >&2; exit 1; }
"$prog" --help 2>&1 | grep -q -- --trace || { echo "$prog has no --trace mode" >&2; exit 1; }

cleanup() {
    "$tb" down --owner "$owner" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$tb" up --owner "$owner"

# A trace that fails would time nothing worth comparing.
"$tb" exec client "$prog" --tab --trace far.hop.test >"$work/rows"
grep -q $'^blue\tDone' "$work/rows" || { echo "hopscope did not finish the trace:" >&2; cat "$work/rows" >&2; exit 1; }

# mean_ms RUNS CMD...: mean wall time in milliseconds of CMD run in hs-client, after warm-up
# runs. hyperfine itself runs inside the namespace, so entering it is not timed. The words
# of CMD hold no blanks, so hyperfine splits the joined words back as they were.
mean_ms() {
    local n=$1; shift
    if command -v hyperfine >/dev/null; then
        rm -f "$work/t.csv"
        # A run that fails (exit status not 0) ends the timing: a failure is often quick, and
        # its time would pass for the command's. The row then shows "-".
        "${client[@]}" hyperfine -N --style none --warmup 3 --runs "$n" --export-csv "$work/t.csv" \
            "$*" >/dev/null 2>"$work/t.err" || { echo "$* failed: $(tail -n 3 "$work/t.err")" >&2; echo -; return; }
        # The command, the first column, is quoted and may hold commas (-w 5,0,0): the mean is
        # counted from the end of the line, before stddev, median, user, system, min and max.
        awk -F, 'NR == 2 { printf "%.2f", $(NF - 6) * 1000 }' "$work/t.csv"
    else
        "${client[@]}" "$@" >/dev/null 2>&1 || true
        local i t0 t1 total=0
        for i in $(seq "$n"); do
            t0=$(date +%s%N)
            "${client[@]}" "$@" >/dev/null 2>&1 || true
            t1=$(date +%s%N)
            total=$((total + t1 - t0))
        done
        awk -v t="$total" -v n="$n" 'BEGIN { printf "%.2f", t / n / 1e6 }'
    fi
}

# to_done_ms RUNS ARGS...: mean time from the start of hopscope ARGS until its "Done"
# row is read, which leaves out what the program does after the trace has ended.
to_done_ms() {
    local n=$1; shift
    "$tb" exec client bash -c '
        n=$1; shift; total=0
        for i in $(seq "$n"); do
            s=${EPOCHREALTIME/./}; d=
            while IFS= read -r row; do
                [[ -z $d && $row == blue$'"'"'\t'"'"'Done* ]] && d=${EPOCHREALTIME/./}
            done < <("$@")
            [ -n "$d" ] || { echo "-"; exit 0; }
            total=$((total + d - s))
        done
        awk -v t="$total" -v n="$n" "BEGIN { printf \"%.2f\", t / n / 1000 }"' \
        _ "$n" "$prog" "$@"
}

client=(ip netns exec hs-client)
printf '%-34s %5s %12s %12s %7s   %-6s %s\n' route runs "hopscope ms" "traceroute ms" ratio \
    "verdict" "(hopscope until Done ms)"
compare() { # label runs "hopscope args" "traceroute args" [goal [tool]]
    local label=$1 n=$2 h t ratio verdict done_ms goal=${5:-$goal} tool=${6:-traceroute}
    read -r -a hargs <<<"$3"
    # traceroute asks for no DNS LOC records; the trace mode, by default, does. The rows are
    # read as tab-separated ones, and a trace is one probe at a time unless it says --fast.
    # A leading -n (no reverse names) goes before --trace, which takes the next word as HOST.
    local names=()
    [ "${hargs[0]}" = -n ] && { names=(-n); hargs=("${hargs[@]:1}"); }
    hargs=("${names[@]}" --tab --serial --trace "${hargs[@]}" --no-loc-records)
    read -r -a targs <<<"$4"
    h=$(mean_ms "$n" "$prog" "${hargs[@]}")
    done_ms=$(to_done_ms "$n" "${hargs[@]}")
    t=$(mean_ms "$n" "$tool" "${targs[@]}")
    ratio=$(awk -v h="$h" -v t="$t" 'BEGIN { if (h != "-" && t != "-" && t > 0) printf "%.3f", h / t; else print "-" }')
    if [ "$goal" = - ]; then
        verdict=reported
    else
        verdict="$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r != "-" && r <= g) ? "met" : "missed" }') <= $goal"
    fi
    printf '%-34s %5d %12s %12s %7s   %-12s %s\n' "$label" "$n" "$h" "$t" "$ratio" "$verdict" "$done_ms"
}

# peak_kib CMD...: the largest resident set, in KiB, of CMD run in hs-client, the most of 5
# runs, as GNU time reports it. time forks from a process smaller than either side, so its
# own pages do not count (a child forked from a larger one, python say, starts with that
# one's peak).
peak_kib() {
    local i kib most=0
    for i in 1 2 3 4 5; do
        kib=$("${client[@]}" /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1)
        [ "$kib" -gt "$most" ] && most=$kib
    done
    echo "$most"
}

compare "r3.hop.test, 3 hops" "$runs" "r3.hop.test" "-I -q 1 -N 1 r3.hop.test"
# The same route with -n on both sides: no reverse names, the destination still resolved.
compare "r3.hop.test, 3 hops, -n" "$runs" "-n r3.hop.test" "-n -I -q 1 -N 1 r3.hop.test"
compare "far.hop.test, 8 hops" "$runs" "far.hop.test" "-I -q 1 -N 1 far.hop.test"
compare "dest.hop.test, 6 hops" "$runs" "dest.hop.test" "-I -q 1 -N 1 dest.hop.test"
compare "far.hop.test, UDP : traceroute -U" "$runs" "far.hop.test --method udp" "-U -q 1 -N 1 far.hop.test"
compare "far.hop.test, TCP : traceroute -T" "$runs" "far.hop.test --method tcp" "-T -q 1 -N 1 far.hop.test"
"$tb" silence r3
# Both sides see r3 silent: a trace that answered at TTL 3 would time nothing worth comparing.
"$tb" exec client "$prog" --tab --trace dest.hop.test --fast --no-loc-records >"$work/rows"
grep -q $'^red\tTimed out' "$work/rows" || { echo "r3 is not silent:" >&2; cat "$work/rows" >&2; exit 1; }
"${client[@]}" traceroute -I -q 1 -N 1 dest.hop.test >"$work/rows"
grep -q '^ 3  \*' "$work/rows" || { echo "r3 is not silent to traceroute:" >&2; cat "$work/rows" >&2; exit 1; }
# "-w 5,0,0": a fixed 5 s wait. traceroute's default also cuts a wait short once a later hop
# has answered (10 times its time), which the one-probe-at-a-time trace does not do.
compare "dest.hop.test, r3 silent, 5 s wait" 3 "dest.hop.test --probe-timeout 5000" \
    "-I -q 1 -N 1 -w 5,0,0 dest.hop.test" 1.05
compare "r3 silent, --fast : traceroute -I" "$runs" "dest.hop.test --fast" "-I dest.hop.test" 1.0
if command -v mtr >/dev/null; then
    # mtr -r -c 1 sends one round of probes and waits out its one-second interval for the
    # silent hop: reported, no goal.
    compare "r3 silent, --fast : mtr -r -c 1" 5 "dest.hop.test --fast" "-r -c 1 dest.hop.test" - mtr
else
    echo "mtr is not installed: no comparison with mtr -r -c 1" >&2
fi
"$tb" unsilence r3

# The same over IPv6 in the same run (-6 on both sides; the test network is dual-stack and
# the hops' reverse names come from ip6.arpa): the serial trace against
# traceroute -6 -I -q 1 -N 1 (goal <= 1.05 x), the fast one against traceroute -6 -I (<= 1.0 x).
"$tb" exec client "$prog" --tab --trace far.hop.test -6 >"$work/rows"
grep -q $'^blue\tDone' "$work/rows" || { echo "hopscope -6 did not finish the trace:" >&2; cat "$work/rows" >&2; exit 1; }
compare "IPv6 far.hop.test, 8 hops" "$runs" "far.hop.test -6" "-6 -I -q 1 -N 1 far.hop.test"
compare "IPv6 dest.hop.test, 6 hops" "$runs" "dest.hop.test -6" "-6 -I -q 1 -N 1 dest.hop.test"
"$tb" silence r3
"$tb" exec client "$prog" --tab --trace dest.hop.test -6 --fast --no-loc-records >"$work/rows"
grep -q $'^red\tTimed out' "$work/rows" || { echo "r3 is not silent over IPv6:" >&2; cat "$work/rows" >&2; exit 1; }
compare "IPv6 r3 silent, 5 s wait" 3 "dest.hop.test -6 --probe-timeout 5000" \
    "-6 -I -q 1 -N 1 -w 5,0,0 dest.hop.test" 1.05
compare "IPv6 r3 silent, --fast : -6 -I" "$runs" "dest.hop.test -6 --fast" "-6 -I dest.hop.test" 1.0
"$tb" unsilence r3

printf '\n%-34s %12s %14s %7s   %s\n' "peak memory (largest resident set)" "hopscope KiB" "traceroute KiB" ratio verdict
memory() { # label "hopscope args" "traceroute args"
    local h t ratio verdict
    read -r -a hargs <<<"$2"
    read -r -a targs <<<"$3"
    local names=()
    [ "${hargs[0]}" = -n ] && { names=(-n); hargs=("${hargs[@]:1}"); }
    h=$(peak_kib "$prog" "${names[@]}" --tab --serial --trace "${hargs[@]}" --no-loc-records)
    t=$(peak_kib traceroute "${targs[@]}")
    ratio=$(awk -v h="$h" -v t="$t" 'BEGIN { printf "%.2f", h / t }')
    verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.2) ? "met" : "missed" }')
    printf '%-34s %12s %14s %7s   %s\n' "$1" "$h" "$t" "$ratio" "$verdict <= 1.2"
}
memory "far.hop.test, serial" "far.hop.test" "-I -q 1 -N 1 far.hop.test"
memory "far.hop.test, serial, -n" "-n far.hop.test" "-n -I -q 1 -N 1 far.hop.test"
memory "far.hop.test, --fast : -I" "far.hop.test --fast" "-I far.hop.test"
memory "far.hop.test, --fast : -I, -n" "-n far.hop.test --fast" "-n -I far.hop.test"
