#!/usr/bin/env bash
# A watch of 100 rounds against mtr's report of 100 cycles, on the test network, in the same
# run: the figures of each hop, and the peak memory and CPU time of each program.
# Usage: bench/watch/watch_vs_mtr.sh HOPSCOPE [INTERVAL] [ROUNDS] [DELAY]
#   e.g. bash bench/watch/watch_vs_mtr.sh build/src/app/hopscope
#   or   cmake --build build --target bench_watch_vs_mtr
#
# hs-r3 drops 30% of the time-exceeded messages it sends (nftables, at random), so hop 3
# loses about that share and the other hops nothing. From hs-client, at the same time:
#   hopscope --watch dest.hop.test --count ROUNDS --interval INTERVAL --json
#   mtr -r -c ROUNDS -i INTERVAL --json dest.hop.test
# (INTERVAL 1 s by default, mtr's own; both resolve every hop's name). With DELAY (ms) each
# direction of the r4 - r5 link is delayed that much, give or take 2 ms (testbed.sh slow), so
# that the round trips from hop 5 on are long enough for the programs' own timing not to
# count. Goals: each hop's
# loss within the binomial spread of the other's (three standard deviations of the
# difference of two counts of ROUNDS probes with the pooled rate), each hop's average round
# trip within 10% of mtr's, the peak memory (largest resident set, GNU time) <= 1.2 x mtr's
# and the CPU time (user + system) <= 1 x mtr's.
# The script prints figures only; it is no test and passes or fails nothing. Needs root.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tb=$here/../../tests/testbed/testbed.sh
prog=$(realpath "${1:?usage: watch_vs_mtr.sh HOPSCOPE [INTERVAL] [ROUNDS] [DELAY]}")
interval=${2:-1}
rounds=${3:-100}
delay=${4:-0}
work=$(mktemp -d)
owner=$work/testbed.owner

if [ "$(id -u)" -ne 0 ]; then
    echo "the watch benchmark needs root (it builds the test network)" >&2
    exit 1
fi
command -v mtr >/dev/null || { echo "mtr is not installed (mtr-tiny)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is not installed (it measures memory and CPU time)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is not installed (it reads both JSON outputs)" >&2; exit 1; }

cleanup() {
    "$tb" unslow >/dev/null 2>&1 || true
    "$tb" exec r3 nft delete table ip hs_watch_bench >/dev/null 2>&1 || true
    "$tb" down --owner "$owner" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$tb" up --owner "$owner"
"$tb" exec r3 nft -f - <<'RULES'
table ip hs_watch_bench {
    chain out {
        type filter hook output priority 0; policy accept;
        icmp type time-exceeded numgen random mod 100 < 30 drop
    }
}
RULES
if [ "$delay" != 0 ]; then "$tb" slow "$delay" 2; fi

client=(ip netns exec hs-client)
# Both at once: the same minutes of the same network.
"${client[@]}" /usr/bin/time -f '%M %U %S' -o "$work/hopscope.time" \
    "$prog" --watch dest.hop.test --count "$rounds" --interval "$interval" --json >"$work/hopscope.json" &
watch=$!
"${client[@]}" /usr/bin/time -f '%M %U %S' -o "$work/mtr.time" \
    mtr -r -c "$rounds" -i "$interval" --json dest.hop.test >"$work/mtr.json"
wait "$watch"

python3 - "$work" "$rounds" "$interval" "$delay" <<'REPORT'
import json, math, sys
work, n, interval, delay = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
summary = [json.loads(line) for line in open(f"{work}/hopscope.json")][-1]
hubs = json.load(open(f"{work}/mtr.json"))["report"]["hubs"]
print(f"{n} rounds at {interval} s, dest.hop.test from hs-client, hs-r3 dropping 30% of its time-exceeded messages"
      + (f", the r4 - r5 link delayed {delay} +- 2 ms each way" if delay != "0" else ""))
print(f"{'TTL':>3}  {'host':<28} {'loss% ours':>10} {'mtr':>6} {'spread':>7}  {'avg ms ours':>11} {'mtr':>7} {'ratio':>6}  verdict")
for hop, hub in zip(summary["hops"], hubs):
    ours_loss, mtr_loss = hop["loss_pct"], hub["Loss%"]
    p = (ours_loss + mtr_loss) / 200
    spread = 100 * 3 * math.sqrt(p * (1 - p) * 2 / n)
    loss_ok = abs(ours_loss - mtr_loss) <= max(spread, 100 / n)
    ours_avg, mtr_avg = hop["avg_ms"], hub["Avg"]
    ratio = ours_avg / mtr_avg if ours_avg is not None and mtr_avg else float("nan")
    avg_ok = abs(ratio - 1) <= 0.10
    host = hop["addresses"][0]["address"] if hop["addresses"] else "(no answer)"
    print(f"{hop['ttl']:>3}  {host:<28} {ours_loss:>10.1f} {mtr_loss:>6.1f} {spread:>7.1f}  "
          f"{ours_avg if ours_avg is not None else float('nan'):>11.3f} {mtr_avg:>7.3f} {ratio:>6.2f}  "
          f"loss {'met' if loss_ok else 'missed'}, avg {'met' if avg_ok else 'missed'} (10%)")
ours = open(f"{work}/hopscope.time").read().split()
theirs = open(f"{work}/mtr.time").read().split()
ours_kib, theirs_kib = int(ours[0]), int(theirs[0])
ours_cpu, theirs_cpu = float(ours[1]) + float(ours[2]), float(theirs[1]) + float(theirs[2])
print(f"peak memory: hopscope {ours_kib} KiB, mtr {theirs_kib} KiB, ratio {ours_kib / theirs_kib:.2f} "
      f"({'met' if ours_kib <= 1.2 * theirs_kib else 'missed'} <= 1.2)")
cpu_ratio = ours_cpu / theirs_cpu if theirs_cpu > 0 else float("inf")
print(f"CPU time (user + system): hopscope {ours_cpu:.2f} s, mtr {theirs_cpu:.2f} s, ratio {cpu_ratio:.2f} "
      f"({'met' if ours_cpu <= theirs_cpu else 'missed'} <= 1.0)")
REPORT
