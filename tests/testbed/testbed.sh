#!/usr/bin/env bash
# The test network: a client, a chain of routers, destinations and a DNS server, each in a
# network namespace of its own (all named hs-*), joined by veth pairs.
#
#   hs-client 192.0.2.1 - 192.0.2.2 hs-r1 192.0.2.5 - 192.0.2.6 hs-dns (NSD)
#   hs-r1 198.51.100.1 - .2 hs-r2 .5 - .6 hs-r3 .9 - .10 hs-r4 .13 - .14 hs-r5
#   hs-r5 203.0.113.1 - 203.0.113.2 hs-dest          (dest.hop.test, 6 hops)
#   hs-r5 203.0.113.5 - .6 hs-r6 .9 - .10 hs-r7 .13 - 203.0.113.14 hs-far
#                                                     (far.hop.test, 8 hops)
#   hs-r5 drops 203.0.113.200 (silent.hop.test) without a word.
#
# Every link is dual-stack: link N of the list below (0 client-r1, 1 r1-dns, 2 r1-r2, ...,
# 9 r7-far) also holds 2001:db8:0:N::1 (its first namespace) and 2001:db8:0:N::2 (its second),
# and the IPv6 routes follow the IPv4 ones, so a trace takes the same hops over both families.
# hs-r5 drops 2001:db8:0:6::200 (silent6.hop.test); hs-dest also holds 2001:db8:0:6::6
# (only6.hop.test, a name with an IPv6 address only), and only4.hop.test has an IPv4 one only.
#
# Usage: testbed.sh COMMAND
#   up [--owner FILE]    build the network (anything left from before is removed first);
#                        with --owner, FILE records this run so that `down --owner FILE`
#                        removes only the network this run built
#   down [--owner FILE]  remove everything: namespaces, veths, /etc/netns/hs-*, NSD, its
#                        run directory; never fails
#   check                ping the destination and ask the DNS server for PTR and LOC records
#   silence ROUTER       make ROUTER (r1..r7) drop the time-exceeded messages it sends
#   unsilence ROUTER     undo silence
#   slow DELAY [JITTER]  delay each direction of the hs-r4 - hs-r5 link by DELAY ms, give or
#                        take JITTER (vde_switch and wirefilter in a namespace hs-wf)
#   unslow               undo slow
#   dns-queries [TYPE]   queries NSD has answered so far, all or of one type (LOC or 29, PTR, ...)
#   exec NS CMD...       run CMD in namespace NS (client, r3, dest, dns or hs-client, ...)
#
# Everything needs root. Without root a command exits 77 (the test suite's "skipped"), except
# under CI=true, where a network that cannot be built is an error.
#
# One network exists at a time. `up` takes a lock that its `down` gives back, so two test runs
# on one machine wait for each other instead of tearing down each other's network. The lock is
# held by a small sleeping process that gives up after HS_TESTBED_LIFETIME seconds (3600), and
# `up` waits at most HS_TESTBED_WAIT seconds (1200) for it.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
state=/run/hs-testbed
lock=/run/hs-testbed.lock
lock_wait=${HS_TESTBED_WAIT:-1200}
lock_life=${HS_TESTBED_LIFETIME:-3600}
skip_code=77

routers=(hs-r1 hs-r2 hs-r3 hs-r4 hs-r5 hs-r6 hs-r7)
namespaces=(hs-client "${routers[@]}" hs-dest hs-far hs-dns)

# One veth pair a line: namespace, address, namespace, address (each a /30).
links=(
    "hs-client 192.0.2.1     hs-r1   192.0.2.2"
    "hs-r1     192.0.2.5     hs-dns  192.0.2.6"
    "hs-r1     198.51.100.1  hs-r2   198.51.100.2"
    "hs-r2     198.51.100.5  hs-r3   198.51.100.6"
    "hs-r3     198.51.100.9  hs-r4   198.51.100.10"
    "hs-r4     198.51.100.13 hs-r5   198.51.100.14"
    "hs-r5     203.0.113.1   hs-dest 203.0.113.2"
    "hs-r5     203.0.113.5   hs-r6   203.0.113.6"
    "hs-r6     203.0.113.9   hs-r7   203.0.113.10"
    "hs-r7     203.0.113.13  hs-far  203.0.113.14"
)

# Static routes: namespace, destination, gateway. Each router sends what lies towards the
# client back up the chain and everything else down it.
routes=(
    "hs-client default         192.0.2.2"
    "hs-dns    default         192.0.2.5"
    "hs-r1     default         198.51.100.2"
    "hs-r2     192.0.2.0/24    198.51.100.1"
    "hs-r2     default         198.51.100.6"
    "hs-r3     192.0.2.0/24    198.51.100.5"
    "hs-r3     198.51.100.0/30 198.51.100.5"
    "hs-r3     default         198.51.100.10"
    "hs-r4     192.0.2.0/24    198.51.100.9"
    "hs-r4     198.51.100.0/29 198.51.100.9"
    "hs-r4     default         198.51.100.14"
    "hs-r5     192.0.2.0/24    198.51.100.13"
    "hs-r5     198.51.100.0/24 198.51.100.13"
    "hs-r5     203.0.113.8/29  203.0.113.6"
    "hs-r6     default         203.0.113.5"
    "hs-r6     203.0.113.12/30 203.0.113.10"
    "hs-r7     default         203.0.113.9"
    "hs-dest   default         203.0.113.1"
    "hs-far    default         203.0.113.13"
)

# The IPv6 routes, likewise (link N is 2001:db8:0:N::/64).
routes6=(
    "hs-client default           2001:db8:0:0::2"
    "hs-dns    default           2001:db8:0:1::1"
    "hs-r1     default           2001:db8:0:2::2"
    "hs-r2     2001:db8::/63     2001:db8:0:2::1"
    "hs-r2     default           2001:db8:0:3::2"
    "hs-r3     2001:db8::/62     2001:db8:0:3::1"
    "hs-r3     default           2001:db8:0:4::2"
    "hs-r4     2001:db8::/62     2001:db8:0:4::1"
    "hs-r4     default           2001:db8:0:5::2"
    "hs-r5     2001:db8::/62     2001:db8:0:5::1"
    "hs-r5     2001:db8:0:4::/64 2001:db8:0:5::1"
    "hs-r5     2001:db8:0:8::/63 2001:db8:0:7::2"
    "hs-r6     default           2001:db8:0:7::1"
    "hs-r6     2001:db8:0:9::/64 2001:db8:0:8::2"
    "hs-r7     default           2001:db8:0:8::1"
    "hs-dest   default           2001:db8:0:6::1"
    "hs-far    default           2001:db8:0:9::1"
)

say() { echo "testbed: $*" >&2; }

need_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    if [ "${CI:-}" = true ]; then
        say "the test network needs root (CI=true, so this is an error)"
        exit 1
    fi
    say "skipped: the test network needs root (network namespaces, veth, NSD on port 53)"
    exit "$skip_code"
}

# hs-r3, r3 and 3 all name hs-r3; client, dest, dns likewise.
ns_name() {
    local n=$1
    case "$n" in
        hs-*) ;;
        [0-9]*) n=hs-r$n ;;
        *) n=hs-$n ;;
    esac
    local known
    for known in "${namespaces[@]}"; do
        [ "$known" = "$n" ] && { echo "$n"; return 0; }
    done
    say "no namespace $1 in the test network"
    return 2
}

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

run_dir() { cat "$state/rundir" 2>/dev/null || true; }

# Ends the processes still running inside one of our namespaces (NSD, a forgotten trace).
end_processes_in() {
    local ns=$1 pids pid tries
    pids=$(ip netns pids "$ns" 2>/dev/null || true)
    [ -n "$pids" ] || return 0
    for pid in $pids; do kill "$pid" 2>/dev/null || true; done
    for tries in $(seq 50); do
        pids=$(ip netns pids "$ns" 2>/dev/null || true)
        [ -n "$pids" ] || return 0
        sleep 0.1
    done
    for pid in $pids; do kill -9 "$pid" 2>/dev/null || true; done
}

teardown() {
    local ns dir
    for ns in $(ip netns list 2>/dev/null | awk '$1 ~ /^hs-/ {print $1}'); do
        end_processes_in "$ns"
        ip netns del "$ns" 2>/dev/null || true
    done
    rm -rf /etc/netns/hs-* 2>/dev/null || true
    dir=$(run_dir)
    case "$dir" in /tmp/hs-testbed.*) rm -rf "$dir" ;; esac
    rm -f "$state/rundir"
}

release_lock() {
    local holder
    holder=$(cat "$state/holder" 2>/dev/null || true)
    rm -f "$state/holder"
    [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
}

# Starts the process that holds the lock and waits until it has it.
take_lock() {
    mkdir -p "$state"
    # The holder gives the lock straight back if the `up` that asked for it is gone by then.
    setsid bash -c 'exec 9>>"$1"; flock -x -w "$2" 9 || exit 1; kill -0 "$5" || exit 1
                    echo $$ >"$3.new"; mv "$3.new" "$3"; exec sleep "$4"' \
        _ "$lock" "$lock_wait" "$state/holder" "$lock_life" $$ </dev/null >/dev/null 2>&1 &
    local holder=$! announced=no waited=0
    while [ "$(cat "$state/holder" 2>/dev/null || true)" != "$holder" ]; do
        if ! kill -0 "$holder" 2>/dev/null; then
            say "the test network is still in use by another run after ${lock_wait}s"
            return 1
        fi
        if [ $announced = no ] && [ $((waited += 1)) -gt 10 ]; then
            say "waiting for another run to give back the test network"
            announced=yes
        fi
        sleep 0.2
    done
    echo "$holder"
}

build() {
    local ns line a aa b ba dev_a dev_b dst via dir i=0

    for ns in "${namespaces[@]}"; do
        ip netns add "$ns"
        ip -n "$ns" link set lo up
    done
    for ns in "${routers[@]}" hs-dest hs-far; do
        # No rate limit on ICMP errors, or fast probing shows false timeouts; a router answers
        # from the interface the probe came in on, the one facing the client.
        in_ns "$ns" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_ratemask=0 \
            net.ipv4.icmp_errors_use_inbound_ifaddr=1
    done
    for ns in "${routers[@]}"; do
        in_ns "$ns" sysctl -qw net.ipv4.ip_forward=1
    done
    # The same for IPv6: forwarding on the routers, no rate limit on ICMPv6 errors.
    for ns in "${namespaces[@]}"; do
        in_ns "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=0 net.ipv6.conf.default.disable_ipv6=0
    done
    for ns in "${routers[@]}" hs-dest hs-far; do
        in_ns "$ns" sysctl -qw net.ipv6.icmp.ratelimit=0
    done
    for ns in "${routers[@]}"; do
        in_ns "$ns" sysctl -qw net.ipv6.conf.all.forwarding=1
    done

    for line in "${links[@]}"; do
        read -r a aa b ba <<<"$line"
        dev_a="to-${b#hs-}"
        dev_b="to-${a#hs-}"
        ip link add "hsv${i}a" netns "$a" type veth peer name "hsv${i}b" netns "$b"
        ip -n "$a" link set "hsv${i}a" name "$dev_a"
        ip -n "$b" link set "hsv${i}b" name "$dev_b"
        ip -n "$a" addr add "$aa/30" dev "$dev_a"
        ip -n "$b" addr add "$ba/30" dev "$dev_b"
        # nodad: the addresses are usable at once, without duplicate address detection.
        ip -n "$a" addr add "2001:db8:0:$i::1/64" dev "$dev_a" nodad
        ip -n "$b" addr add "2001:db8:0:$i::2/64" dev "$dev_b" nodad
        ip -n "$a" link set "$dev_a" up
        ip -n "$b" link set "$dev_b" up
        i=$((i + 1))
    done
    for line in "${routes[@]}"; do
        read -r ns dst via <<<"$line"
        ip -n "$ns" route add "$dst" via "$via"
    done
    ip -n hs-r5 route add blackhole 203.0.113.200/32
    for line in "${routes6[@]}"; do
        read -r ns dst via <<<"$line"
        ip -n "$ns" -6 route add "$dst" via "$via"
    done
    ip -n hs-r5 -6 route add blackhole 2001:db8:0:6::200/128
    ip -n hs-dest addr add 2001:db8:0:6::6/64 dev to-r5 nodad

    # The client's resolver: `ip netns exec` puts these files over /etc.
    mkdir -p /etc/netns/hs-client
    printf 'nameserver 192.0.2.6\nsearch hop.test\n' >/etc/netns/hs-client/resolv.conf
    # hs-far asks the same server, for the traces back to the client.
    mkdir -p /etc/netns/hs-far
    printf 'nameserver 192.0.2.6\nsearch hop.test\n' >/etc/netns/hs-far/resolv.conf

    dir=$(mktemp -d /tmp/hs-testbed.XXXXXX)
    echo "$dir" >"$state/rundir"
    cp "$here"/nsd/*.zone "$dir/"
    sed -e "s|@DIR@|$dir|g" -e "s|@USER@||g" "$here/nsd/nsd.conf.in" >"$dir/nsd.conf"
    nsd-checkconf "$dir/nsd.conf"
    in_ns hs-dns nsd -c "$dir/nsd.conf"
}

wait_until_ready() {
    local tries answer=""
    for tries in $(seq 100); do
        answer=$(in_ns hs-client dig +short +time=1 +tries=1 @192.0.2.6 dest.hop.test A 2>/dev/null || true)
        [ "$answer" = 203.0.113.2 ] && break
        sleep 0.1
    done
    if [ "$answer" != 203.0.113.2 ]; then
        say "NSD does not answer on 192.0.2.6; its log:"
        cat "$(run_dir)/nsd.log" >&2 2>/dev/null || true
        return 1
    fi
    if ! in_ns hs-client ping -n -q -c 1 -W 2 203.0.113.2 >/dev/null; then
        say "hs-client cannot reach 203.0.113.2"
        return 1
    fi
    # The first IPv6 probe over each link may be lost to neighbour discovery; after a few
    # tries every neighbour of the way to hs-far is known.
    for tries in $(seq 5); do
        in_ns hs-client ping -6 -n -q -c 1 -W 1 2001:db8:0:9::2 >/dev/null 2>&1 && return 0
    done
    say "hs-client cannot reach 2001:db8:0:9::2"
    return 1
}

cmd_up() {
    local owner=""
    if [ "${1:-}" = --owner ]; then owner=${2:?--owner needs a file}; fi
    need_root
    local holder
    holder=$(take_lock) || exit 1
    teardown
    # A failed build leaves nothing behind and gives the lock back.
    trap 'say "building the test network failed"; set +e; teardown; release_lock' EXIT
    build
    wait_until_ready
    trap - EXIT
    [ -n "$owner" ] && echo "$holder" >"$owner"
    say "up"
}

cmd_down() {
    local owner=""
    if [ "${1:-}" = --owner ]; then owner=${2:?--owner needs a file}; fi
    if [ "$(id -u)" -ne 0 ]; then
        say "not root: nothing to remove"
        return 0
    fi
    set +e
    if [ -n "$owner" ]; then
        local mine current
        mine=$(cat "$owner" 2>/dev/null)
        current=$(cat "$state/holder" 2>/dev/null)
        rm -f "$owner"
        if [ -z "$mine" ] || [ "$mine" != "$current" ]; then
            say "the network now up is not this run's; left alone"
            return 0
        fi
    fi
    teardown
    release_lock
    say "down"
    return 0
}

cmd_check() {
    need_root
    local out fail=0
    in_ns hs-client ping -n -q -c 2 -W 2 203.0.113.2 >/dev/null || { say "ping 203.0.113.2 failed"; fail=1; }
    expect() { # what, expected, dig arguments...
        local what=$1 want=$2; shift 2
        out=$(in_ns hs-client dig +short +time=2 +tries=2 "$@" 2>&1 || true)
        if [ "$out" != "$want" ]; then
            say "$what: expected '$want', got '$out'"
            fail=1
        fi
    }
    # Through the client's own resolver, the way the program asks.
    expect "A dest" 203.0.113.2 dest.hop.test A
    expect "PTR r1" r1.hop.test. -x 192.0.2.2
    expect "PTR r2" r2.hop.test. -x 198.51.100.2
    expect "PTR r4" r4.hop.test. -x 198.51.100.10
    expect "PTR dest" dest.hop.test. -x 203.0.113.2
    expect "no PTR r3" "" -x 198.51.100.6
    expect "no PTR r5" "" -x 198.51.100.14
    local loc_before loc_after
    loc_before=$(cmd_dns_queries 29)
    expect "LOC r2" "52 22 23.000 N 4 53 32.000 E 2.00m 1m 10000m 10m" r2.hop.test LOC
    expect "LOC r4" "$(printf 'loc.r4.hop.test.\n33 51 54.000 S 151 12 34.000 E 5.00m 1m 10000m 10m')" r4.hop.test LOC
    expect "LOC dest" "40 42 46.000 N 74 0 21.000 W 10.00m 1m 10000m 10m" dest.hop.test LOC
    expect "no LOC r1" "" r1.hop.test LOC
    # IPv6: the addresses, the reverse names under ip6.arpa, the names of one family only.
    in_ns hs-client ping -6 -n -q -c 2 -W 2 2001:db8:0:6::2 >/dev/null || { say "ping 2001:db8:0:6::2 failed"; fail=1; }
    expect "AAAA dest" 2001:db8:0:6::2 dest.hop.test AAAA
    expect "PTR r2 (IPv6)" r2.hop.test. -x 2001:db8:0:2::2
    expect "PTR dest (IPv6)" dest.hop.test. -x 2001:db8:0:6::2
    expect "no PTR r3 (IPv6)" "" -x 2001:db8:0:3::2
    expect "no A only6" "" only6.hop.test A
    expect "no AAAA only4" "" only4.hop.test AAAA
    # The LOC query counter that tests of the LOC look-up rely on saw those four questions.
    loc_after=$(cmd_dns_queries 29)
    if [ $((loc_after - loc_before)) -lt 4 ]; then
        say "dns-queries 29 went from $loc_before to $loc_after after four LOC queries"
        fail=1
    fi
    [ $fail -eq 0 ] && say "check passed"
    return $fail
}

nft_router() {
    local ns
    ns=$(ns_name "$1") || exit 2
    case " ${routers[*]} " in *" $ns "*) ;; *) say "$1 is not a router"; exit 2 ;; esac
    echo "$ns"
}

cmd_silence() {
    need_root
    local ns
    ns=$(nft_router "${1:?silence needs a router}")
    in_ns "$ns" nft delete table ip hs_silence 2>/dev/null || true
    in_ns "$ns" nft delete table ip6 hs_silence6 2>/dev/null || true
    in_ns "$ns" nft -f - <<'EOF'
table ip hs_silence {
    chain out {
        type filter hook output priority 0; policy accept;
        icmp type time-exceeded drop
    }
}
table ip6 hs_silence6 {
    chain out {
        type filter hook output priority 0; policy accept;
        icmpv6 type time-exceeded drop
    }
}
EOF
}

cmd_unsilence() {
    need_root
    local ns
    ns=$(nft_router "${1:?unsilence needs a router}")
    in_ns "$ns" nft delete table ip hs_silence 2>/dev/null || true
    in_ns "$ns" nft delete table ip6 hs_silence6 2>/dev/null || true
}

cmd_dns_queries() {
    need_root
    local type=${1:-} key dir
    dir=$(run_dir)
    [ -n "$dir" ] || { say "the test network is not up"; exit 1; }
    case "$type" in
        "") key=num.queries ;;
        1) key=num.type.A ;;
        2) key=num.type.NS ;;
        5) key=num.type.CNAME ;;
        6) key=num.type.SOA ;;
        12) key=num.type.PTR ;;
        28) key=num.type.AAAA ;;
        29) key=num.type.LOC ;;
        *[!0-9]*) key=num.type.$(echo "$type" | tr '[:lower:]' '[:upper:]') ;;
        *) key=num.type.TYPE$type ;;
    esac
    nsd-control -c "$dir/nsd.conf" stats_noreset |
        awk -F= -v key="$key" '$1 == key {n = $2} END {print n + 0}'
}

# slow DELAY [JITTER]: the link between hs-r4 and hs-r5 made slow. hs-r5's end of it moves
# into a namespace of its own, hs-wf, where a VDE hub and wirefilter delay each direction by
# DELAY ms give or take JITTER (the kernel here has no netem). r5's side: r4's end of the link on a bridge with tap
# wfa (the hub's), tap wfb (wirefilter's other end) on a bridge with a new veth to hs-r5, which
# takes r5's address and routes. Undone by unslow (and by down, which removes hs-wf).
cmd_slow() {
    need_root
    local delay=${1:?slow needs the delay in ms} jitter=${2:-0} dir=$state/slow
    cmd_unslow
    rm -rf "$dir"
    mkdir -p "$dir"
    ip netns add hs-wf
    ip -n hs-wf link set lo up
    ip -n hs-r5 link set to-r4 netns hs-wf
    ip -n hs-wf link set to-r4 name wf-r4
    ip link add wf-r5 netns hs-wf type veth peer name to-r4 netns hs-r5
    ip -n hs-wf tuntap add dev wfa mode tap
    ip -n hs-wf tuntap add dev wfb mode tap
    ip -n hs-wf link add br-a type bridge
    ip -n hs-wf link add br-b type bridge
    ip -n hs-wf link set wf-r4 master br-a
    ip -n hs-wf link set wfa master br-a
    ip -n hs-wf link set wf-r5 master br-b
    ip -n hs-wf link set wfb master br-b
    local dev
    for dev in wf-r4 wf-r5 wfa wfb br-a br-b; do ip -n hs-wf link set "$dev" up; done
    ip -n hs-r5 addr add 198.51.100.14/30 dev to-r4
    ip -n hs-r5 link set to-r4 up
    ip -n hs-r5 route add 192.0.2.0/24 via 198.51.100.13
    ip -n hs-r5 route add 198.51.100.0/24 via 198.51.100.13
    ip netns exec hs-wf vde_switch --daemon --hub --tap wfa --sock "$dir/switch" \
        --pidfile "$dir/switch.pid" </dev/null >"$dir/switch.log" 2>&1
    # wirefilter ends with its input: a sleep keeps that open. The group of the shell is ended
    # by unslow.
    ip netns exec hs-wf setsid -f sh -c \
        'echo $$ >"$1/filter.pid"; sleep infinity | wirefilter -v "$1/switch:tap://wfb" -d "$2+$3"' \
        _ "$dir" "$delay" "$jitter" </dev/null >"$dir/filter.log" 2>&1
    # The link carries traffic once both ends of the filter are up.
    local i
    for i in $(seq 50); do
        in_ns hs-client ping -n -q -c 1 -W 1 203.0.113.2 >/dev/null 2>&1 && return 0
        sleep 0.2
    done
    cat "$dir"/*.log >&2
    say "the slowed link carries nothing"
    return 1
}

cmd_unslow() {
    need_root
    ip netns list | grep -q '^hs-wf' || return 0
    local pid
    pid=$(cat "$state/slow/filter.pid" 2>/dev/null) && kill -- -"$pid" 2>/dev/null || true
    pid=$(cat "$state/slow/switch.pid" 2>/dev/null) && kill "$pid" 2>/dev/null || true
    ip -n hs-r5 link del to-r4 2>/dev/null || true
    ip -n hs-wf link set wf-r4 nomaster 2>/dev/null || true
    ip -n hs-wf link set wf-r4 netns hs-r5 2>/dev/null || true
    ip -n hs-r5 link set wf-r4 name to-r4 2>/dev/null || true
    ip -n hs-r5 addr add 198.51.100.14/30 dev to-r4 2>/dev/null || true
    ip -n hs-r5 link set to-r4 up 2>/dev/null || true
    ip -n hs-r5 route add 192.0.2.0/24 via 198.51.100.13 2>/dev/null || true
    ip -n hs-r5 route add 198.51.100.0/24 via 198.51.100.13 2>/dev/null || true
    ip netns del hs-wf 2>/dev/null || true
}

cmd_exec() {
    need_root
    local ns
    ns=$(ns_name "${1:?exec needs a namespace}") || exit 2
    shift
    exec ip netns exec "$ns" "$@"
}

case "${1:-}" in
    up) shift; cmd_up "$@" ;;
    down) shift; cmd_down "$@" ;;
    check) cmd_check ;;
    silence) cmd_silence "${2:-}" ;;
    unsilence) cmd_unsilence "${2:-}" ;;
    slow) cmd_slow "${2:-}" "${3:-}" ;;
    unslow) cmd_unslow ;;
    dns-queries) cmd_dns_queries "${2:-}" ;;
    exec) shift; cmd_exec "$@" ;;
    *)
        sed -n '/^# Usage/,/^# One network/p' "${BASH_SOURCE[0]}" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
        exit 2
        ;;
esac
