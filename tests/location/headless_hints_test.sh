#!/usr/bin/env bash
# `hopscope --trace --json` on the test network from hs-far back to the client, with caches
# that know nothing: the hops whose reverse names carry an operator's place code are placed by
# their router names, GeoIP (a fixture of the test network's addresses) places one in London
# and puts another, whose round trip is under a millisecond, in Sydney, which the check from a
# home position in London refuses; the rest stay not located.
# Usage: headless_hints_test.sh HOPSCOPE GEOIP_FIXTURE RULES
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tb=$here/../testbed/testbed.sh
prog=${1:?usage: headless_hints_test.sh HOPSCOPE GEOIP_FIXTURE RULES}
geoip=${2:?usage: headless_hints_test.sh HOPSCOPE GEOIP_FIXTURE RULES}
rules=${3:?usage: headless_hints_test.sh HOPSCOPE GEOIP_FIXTURE RULES}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tb" exec far true || exit $?

# Empty caches and the shipped rules, without a places dictionary: the operators' own code
# lists read these names.
mkdir -p "$work/cache_files" "$work/hints"
: >"$work/cache_files/hosts.cache"
: >"$work/cache_files/networks.cache"
cp "$rules" "$work/hints/rules.txt"

"$tb" exec far env HOPSCOPE_DATA_DIR="$work" XDG_DATA_HOME="$work/no-user" "$prog" --trace 192.0.2.1 --json \
    --serial --no-loc-records --probe-timeout 2000 --home 51.51,-0.13 --geoip "$geoip" \
    >"$work/out" 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
if [ -s "$work/err" ]; then
    echo "FAIL: messages on standard error:" >&2
    cat "$work/err" >&2
    exit 1
fi

python3 - "$work/out" <<'PY'
import json, math, sys

rows = [json.loads(line) for line in open(sys.argv[1])]
hops = [r for r in rows if r["kind"] == "hop"]

def km(lat1, lon1, lat2, lon2):
    p = math.pi / 180
    a = math.sin((lat2 - lat1) * p / 2) ** 2 + math.cos(lat1 * p) * math.cos(lat2 * p) * math.sin((lon2 - lon1) * p / 2) ** 2
    return 2 * 6371 * math.asin(math.sqrt(a))

def fail(text):
    print("FAIL:", text, file=sys.stderr)
    for r in rows:
        print(json.dumps(r), file=sys.stderr)
    sys.exit(1)

# ttl: address, name, source, confidence, located near (lat, lon) or None
want = {
    1: ("203.0.113.13", "ae-5.r24.londen12.uk.bb.gin.ntt.net", "router-name", "medium", (51.51, -0.13)),
    2: ("203.0.113.9", "203.0.113.9", "none", None, None),
    3: ("203.0.113.5", "ldn-bb2-link.ip.twelve99.net", "router-name", "medium", (51.51, -0.13)),
    4: ("198.51.100.13", "198.51.100.13", "geoip", "low", (51.5, -0.12)),
    5: ("198.51.100.9", "198.51.100.9", "none", None, None),
    6: ("198.51.100.5", "198.51.100.5", "none", None, None),
    7: ("198.51.100.1", "198.51.100.1", "none", None, None),
    8: ("192.0.2.1", "192.0.2.1", "none", None, None),
}
if [h["ttl"] for h in hops] != list(want):
    fail(f"hops at TTLs {[h['ttl'] for h in hops]}, expected {list(want)}")
for h in hops:
    address, name, source, confidence, near = want[h["ttl"]]
    got = (h["address"], h["name"], h["source"], h["confidence"])
    if got != (address, name, source, confidence):
        fail(f"TTL {h['ttl']}: {got}, expected {(address, name, source, confidence)}")
    if near is None:
        if h["latitude"] is not None:
            fail(f"TTL {h['ttl']} placed at {h['latitude']}, {h['longitude']}")
    elif km(h["latitude"], h["longitude"], *near) > 50:
        fail(f"TTL {h['ttl']} placed at {h['latitude']}, {h['longitude']}, not near {near}")
    if h["rtt_ms"] >= 1:
        fail(f"TTL {h['ttl']} took {h['rtt_ms']} ms on the test network")

# The refused candidate: GeoIP's Sydney, which under a millisecond from London rules out.
refused = hops[1]["candidates"]
if len(refused) != 1 or refused[0]["source"] != "geoip" or refused[0]["accepted"] is not False or \
        refused[0]["reason"] != "GeoIP Sydney refused: under 1 ms allows 100 km" or \
        km(refused[0]["position"]["latitude"], refused[0]["position"]["longitude"], -33.87, 151.21) > 1:
    fail(f"TTL 2's candidates: {refused}")
for h in hops[:1] + hops[2:4]:
    if [c["accepted"] for c in h["candidates"]] != [True]:
        fail(f"TTL {h['ttl']}'s candidates: {h['candidates']}")
print("ok:", len(hops), "hops")
PY
