#!/usr/bin/env bash
# Makes the scamper files of this folder on the test network (as root; Debian's scamper), or
# in OUT_DIR when given; with --network-up on the test network that is up already (a system
# test's), which is then left up:
#   make_scamper_files.sh [--network-up] [OUT_DIR]
#   scamper_three_traces.json   far.hop.test, dest.hop.test and silent.hop.test, two probes a TTL
#   scamper_silent_router.json  far.hop.test with r3 silenced, three probes at every TTL
#   scamper_ping.json           a ping, which an import leaves out
# Their times and ids differ from run to run; the tests read only what the network fixes
# (addresses, TTLs, which TTLs answer) and the round trips as the files hold them.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
network_up=false
if [ "${1:-}" = --network-up ]; then network_up=true; shift; fi
out=${1:-$here}
testbed=$here/../../testbed/testbed.sh
work=$(mktemp -d)
silenced=false
cleanup() {
    if $silenced; then "$testbed" unsilence r3 >/dev/null 2>&1 || true; fi
    if ! $network_up; then "$testbed" down --owner "$work/owner" >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
command -v scamper >/dev/null && command -v sc_warts2json >/dev/null || {
    echo "scamper and sc_warts2json are not installed (Debian package scamper)" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
$network_up || "$testbed" up --owner "$work/owner"
run() { "$testbed" exec client scamper -O warts -o "$work/$1.warts" -c "$2" -i "${@:3}"; }
run three "trace -P icmp-paris -q 2 -w 1" 203.0.113.14 203.0.113.2 203.0.113.200
run ping "ping -c 2" 203.0.113.2
silenced=true
"$testbed" silence r3
run silent "trace -P icmp-paris -q 3 -Q -w 1" 203.0.113.14
"$testbed" unsilence r3
silenced=false
sc_warts2json "$work/three.warts" > "$out/scamper_three_traces.json"
sc_warts2json "$work/silent.warts" > "$out/scamper_silent_router.json"
sc_warts2json "$work/ping.warts" > "$out/scamper_ping.json"
