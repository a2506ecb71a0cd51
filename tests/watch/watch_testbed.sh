#!/usr/bin/env bash
# The round driver on the test network (tests/testbed/testbed.sh): hs-r3 drops a share of the
# time-exceeded messages it sends, picked at random by nftables, and the watch of
# dest.hop.test from hs-client must show that share as the loss of hop 3 and next to no loss
# elsewhere.
# Usage: watch_testbed.sh WATCH_PROBE
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tb=$here/../testbed/testbed.sh
prog=${1:?usage: watch_testbed.sh WATCH_PROBE}
drop_pct=30
rounds=300
work=$(mktemp -d)

cleanup() {
    "$tb" exec r3 nft delete table ip hs_watch_loss >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

"$tb" exec client true || exit $? # root and the network, or skipped

"$tb" exec r3 nft delete table ip hs_watch_loss 2>/dev/null || true
"$tb" exec r3 nft -f - <<RULES
table ip hs_watch_loss {
    chain out {
        type filter hook output priority 0; policy accept;
        icmp type time-exceeded numgen random mod 100 < $drop_pct drop
    }
}
RULES

"$tb" exec client "$prog" 203.0.113.2 "$rounds" 50 >"$work/summary.json"

# Hop 3's loss must lie within four standard deviations of the drop rate (a binomial count
# of `rounds` probes); the other hops lose (next to) nothing.
python3 - "$work/summary.json" "$drop_pct" "$rounds" <<'CHECK'
import json, math, sys
summary = json.load(open(sys.argv[1]))
p, n = float(sys.argv[2]) / 100, int(sys.argv[3])
route = ["192.0.2.2", "198.51.100.2", "198.51.100.6", "198.51.100.10", "198.51.100.14", "203.0.113.2"]
hops = summary["hops"]
assert summary["rounds"] == n, summary["rounds"]
assert [h["addresses"][0]["address"] for h in hops] == route, [h["addresses"] for h in hops]
for h in hops:
    assert h["sent"] == n, h
    lost = (h["sent"] - h["received"]) / h["sent"]
    assert abs(h["loss_pct"] - 100 * lost) < 0.001, h
    if h["ttl"] == 3:
        margin = 4 * math.sqrt(p * (1 - p) / n)
        assert abs(lost - p) <= margin, f"hop 3 lost {lost:.3f}, the drop rate is {p} +- {margin:.3f}"
        print(f"hop 3 lost {100 * lost:.1f}% of {n} probes; the router drops {100 * p:.0f}%")
    else:
        # A probe whose answer comes far later than the higher TTLs' is cut as lost; on a
        # machine busy enough to delay a thread that long, that may happen to one in hundreds.
        assert lost <= 0.01, h
CHECK
