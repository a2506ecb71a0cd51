#!/usr/bin/env bash
# System tests of `hopscope --watch` on the test network (testbed.sh), run from hs-client.
# Usage: watch_test.sh CASE HOPSCOPE   (the cases are the functions named case_*)
#
# Each case reads the JSON of --watch --json (a round object a line, the summary last) with
# python3 and compares it with what the network was made to do.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tb=$here/testbed.sh
name=${1:?usage: watch_test.sh CASE HOPSCOPE}
prog=${2:?usage: watch_test.sh CASE HOPSCOPE}
work=$(mktemp -d)

cleanup() {
    "$tb" exec r3 nft delete table ip hs_watch_loss >/dev/null 2>&1 || true
    "$tb" exec r3 nft delete table ip hs_watch_no_echo >/dev/null 2>&1 || true
    "$tb" exec r2 ip route replace default via 198.51.100.6 >/dev/null 2>&1 || true
    ip -n hs-r2 link del to-r4 >/dev/null 2>&1 || true
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="1 0" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$tb" exec client true || exit $? # root and the network, or skipped

# hs-r3 drops 30% of the time-exceeded messages it sends (nftables picks them at random): the
# watch shows that loss at hop 3, in the summary and in the report, and none elsewhere, since
# the probes themselves pass.
case_loss() {
    local drop_pct=30 rounds=300
    "$tb" exec r3 nft -f - <<RULES
table ip hs_watch_loss {
    chain out {
        type filter hook output priority 0; policy accept;
        icmp type time-exceeded numgen random mod 100 < $drop_pct drop
    }
}
RULES
    "$tb" exec client "$prog" --watch dest.hop.test --count "$rounds" --interval 0.05 --json >"$work/watch.jsonl" ||
        fail "the watch ended with status $?"
    python3 - "$work/watch.jsonl" "$drop_pct" "$rounds" <<'CHECK'
import json, math, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
p, n = float(sys.argv[2]) / 100, int(sys.argv[3])
rounds, summary = lines[:-1], lines[-1]
assert [r["kind"] for r in rounds] == ["round"] * n and summary["kind"] == "summary", lines[-2:]
assert [r["round"] for r in rounds] == list(range(1, n + 1))
route = ["192.0.2.2", "198.51.100.2", "198.51.100.6", "198.51.100.10", "198.51.100.14", "203.0.113.2"]
hops = summary["hops"]
assert summary["rounds"] == n, summary["rounds"]
assert [h["addresses"][0]["address"] for h in hops] == route, [h["addresses"] for h in hops]
# Reverse names from the test network's DNS server; 198.51.100.6 has none.
assert hops[0]["addresses"][0]["name"] == "r1.hop.test", hops[0]
assert hops[2]["addresses"][0]["name"] is None, hops[2]
for h in hops:
    ttl = h["ttl"]
    # The summary counts what the rounds show.
    answered = sum(1 for r in rounds if r["hops"][ttl - 1]["address"] is not None)
    assert h["sent"] == n and h["received"] == answered, (h, answered)
    lost = (n - answered) / n
    assert abs(h["loss_pct"] - 100 * lost) < 0.001, h
    if ttl == 3:
        margin = 4 * math.sqrt(p * (1 - p) / n)
        assert abs(lost - p) <= margin, f"hop 3 lost {lost:.3f}, the drop rate is {p} +- {margin:.3f}"
        print(f"hop 3 lost {100 * lost:.1f}% of {n} probes; the router drops {100 * p:.0f}%")
    else:
        assert lost <= 0.01, h
CHECK
}

# Halfway through a watch hs-r2 sends the traffic for the destination over a new link
# straight to hs-r4, leaving hs-r3 out: the route is a hop shorter from then on, and TTL 3
# shows both routers, each with the rounds it answered.
case_route_change() {
    local rounds=40
    "$tb" exec client "$prog" --watch 203.0.113.2 --count "$rounds" --interval 0.1 --json -n >"$work/watch.jsonl" &
    local watch=$!
    sleep 2
    ip link add to-r4 netns hs-r2 type veth peer name to-r2x netns hs-r4
    ip -n hs-r2 addr add 198.51.100.17/30 dev to-r4
    ip -n hs-r4 addr add 198.51.100.18/30 dev to-r2x
    ip -n hs-r2 link set to-r4 up
    ip -n hs-r4 link set to-r2x up
    "$tb" exec r4 sysctl -qw net.ipv4.conf.to-r2x.rp_filter=0
    "$tb" exec r2 ip route replace default via 198.51.100.18
    wait "$watch" || fail "the watch ended with status $?"
    python3 - "$work/watch.jsonl" "$rounds" <<'CHECK'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
n = int(sys.argv[2])
summary = lines[-1]
rounds = [l for l in lines[:-1] if l["kind"] == "round"]
changes = [l for l in lines[:-1] if l["kind"] == "route_change"]
assert len(rounds) + len(changes) == len(lines) - 1, lines
assert len(rounds) == n and summary["rounds"] == n, (len(rounds), summary["rounds"])
before = ["192.0.2.2", "198.51.100.2", "198.51.100.6", "198.51.100.10", "198.51.100.14", "203.0.113.2"]
after = ["192.0.2.2", "198.51.100.2", "198.51.100.18", "198.51.100.14", "203.0.113.2"]
seen = [[h["address"] for h in r["hops"]] for r in rounds]
old = sum(1 for s in seen if s == before)
new = sum(1 for s in seen if s == after)
# The first rounds take the old route, the last ones the new; a round under way while the
# route changed may show parts of both (or none at a hop).
assert seen[0] == before and seen[-1] == after, (seen[0], seen[-1])
assert old >= 10 and new >= 10 and old + new >= n - 2, seen
hops = summary["hops"]
assert len(hops) == 5, hops
third = {a["address"]: a["count"] for a in hops[2]["addresses"]}
assert set(third) == {"198.51.100.6", "198.51.100.18"}, third
# Each router's count is the rounds it answered TTL 3 in.
for address, count in third.items():
    assert count == sum(1 for s in seen if len(s) >= 3 and s[2] == address), (address, count)
assert sum(third.values()) == hops[2]["received"], hops[2]
# The change is noted once, in the round that first met hs-r4 at TTL 3, with its time.
first_new = next(r["round"] for r, s in zip(rounds, seen) if len(s) >= 3 and s[2] == "198.51.100.18")
at_three = [c for c in changes if c["ttl"] == 3]
assert [(c["round"], c["from"], c["to"]) for c in at_three] == [(first_new, "198.51.100.6", "198.51.100.18")], changes
import datetime
datetime.datetime.strptime(at_three[0]["time"], "%Y-%m-%dT%H:%M:%S.%fZ")
print(f"TTL 3: {third}; {old} rounds on the old route, {new} on the new; changes {changes}")
CHECK
}

# Fractions of a second down to 0.05 s for an unprivileged user too (a ping socket): the
# rounds keep the interval.
case_unprivileged_interval() {
    chmod 755 "$work"
    cp "$prog" "$work/hopscope"
    chmod 755 "$work/hopscope"
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="0 2147483647"
    local start end
    start=$(date +%s%N)
    "$tb" exec client setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all \
        "$work/hopscope" --watch 203.0.113.2 --count 21 --interval 0.05 --json -n >"$work/watch.jsonl" ||
        fail "the watch ended with status $?"
    end=$(date +%s%N)
    python3 - "$work/watch.jsonl" $(((end - start) / 1000000)) <<'CHECK'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
elapsed_ms = int(sys.argv[2])
summary = lines[-1]
assert summary["rounds"] == 21 and len(summary["hops"]) == 6, summary
assert all(h["received"] == 21 for h in summary["hops"]), summary
# 20 intervals of 50 ms; the whole seconds of the default would take 20 s.
assert 1000 <= elapsed_ms < 5000, elapsed_ms
print(f"21 rounds at 0.05 s in {elapsed_ms} ms")
CHECK
}

# Each direction of the r4 - r5 link delayed by 10 ms give or take 2: from hop 5 on the round
# trip is about 20 ms longer, with a deviation the jitter makes (two independent uniform
# delays of +-2 ms: sqrt(2 * 4^2 / 12) = 1.6 ms); hops 1 to 4 stay quick and steady.
case_delay() {
    command -v vde_switch >/dev/null && command -v wirefilter >/dev/null ||
        { echo "skipped: vde_switch and wirefilter are not installed (vde-switch, vde-wirefilter)" >&2; exit 77; }
    trap '"$tb" unslow >/dev/null 2>&1 || true; cleanup' EXIT
    "$tb" slow 10 2
    "$tb" exec client "$prog" --watch 203.0.113.2 --count 60 --interval 0.1 --json -n >"$work/watch.jsonl" ||
        fail "the watch ended with status $?"
    "$tb" unslow
    "$tb" exec client ping -n -q -c 1 -W 2 203.0.113.2 >/dev/null || fail "the link was not restored"
    python3 - "$work/watch.jsonl" <<'CHECK'
import json, sys
summary = [json.loads(line) for line in open(sys.argv[1])][-1]
hops = summary["hops"]
assert len(hops) == 6 and all(h["received"] == h["sent"] == 60 for h in hops), hops
for h in hops[:4]:
    assert h["avg_ms"] < 2 and h["stdev_ms"] < 1, h
for h in hops[4:]:
    assert 18 <= h["avg_ms"] <= 25, h
    # The two delays' least sum is 16 ms; wirefilter's timer may let a packet go a little
    # early (15.99 ms was seen), so the bound leaves it half a millisecond.
    assert 15.5 <= h["best_ms"] and h["worst_ms"] <= 35, h
    assert 0.8 <= h["stdev_ms"] <= 3.5, h
print("hop 4: {:.3f} ms; hop 5: {:.3f} ms +- {:.3f}; destination {:.3f} ms +- {:.3f}".format(
    hops[3]["avg_ms"], hops[4]["avg_ms"], hops[4]["stdev_ms"], hops[5]["avg_ms"], hops[5]["stdev_ms"]))
CHECK
}

# hs-r3 drops the echo requests it would forward: a watch by ICMP sees nothing past it, a
# watch by UDP or TCP (-U, -T) reaches the destination in every round.
case_methods() {
    "$tb" exec r3 nft -f - <<'RULES'
table ip hs_watch_no_echo {
    chain forward {
        type filter hook forward priority 0; policy accept;
        icmp type echo-request drop
    }
}
RULES
    local how
    for how in -U -T "--method udp" "-I"; do
        # shellcheck disable=SC2086 # the method's words are meant to split
        "$tb" exec client "$prog" --watch 203.0.113.2 -n -m 6 -w 0.3 --count 3 --interval 0.05 --json $how \
            >"$work/watch.jsonl" || fail "the watch $how ended with status $?"
        python3 - "$work/watch.jsonl" "$how" <<'CHECK'
import json, sys
summary = [json.loads(line) for line in open(sys.argv[1])][-1]
how, hops = sys.argv[2], summary["hops"]
assert summary["kind"] == "summary" and summary["rounds"] == 3, summary
seen = [[a["address"] for a in h["addresses"]] for h in hops]
if how == "-I":
    assert seen[:3] == [["192.0.2.2"], ["198.51.100.2"], ["198.51.100.6"]], seen
    assert all(h["received"] == 0 for h in hops[3:]), hops[3:]
else:
    assert seen[-1] == ["203.0.113.2"] and len(hops) == 6, seen
    assert all(h["received"] == h["sent"] == 3 for h in hops), hops
print(how, [len(a) and a[0] for a in seen])
CHECK
    done
}

declare -F "case_$name" >/dev/null || fail "no case $name"
"case_$name"
echo "passed: $name"
