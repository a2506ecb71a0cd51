#!/usr/bin/env bash
# System tests of `hopscope --trace` on the test network (testbed.sh), run from hs-client.
# Usage: trace_test.sh CASE HOPSCOPE [HELPER]   (the cases are the functions named case_*;
#        HELPER is the built hopscope-probe, for the cases that trace through it)
#
# Most cases read the tab-separated rows of --tab, one probe at a time (--serial):
# `colour<TAB>name<TAB>address<TAB>location<TAB>time`. The tests compare colour, name and
# address of each row with the route the network is built with, check the time of every hop
# row, and count the echo requests that leave the client (an nftables counter in hs-client),
# so a probe too many or too few is caught as well. The table a person reads, the JSON Lines
# and the short options have cases of their own.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tb=$here/testbed.sh
name=${1:?usage: trace_test.sh CASE HOPSCOPE}
prog=${2:?usage: trace_test.sh CASE HOPSCOPE}
helper=${3:-}
skip_code=77
work=$(mktemp -d)

cleanup() {
    "$tb" unsilence r3 >/dev/null 2>&1 || true
    "$tb" exec client ip route replace default via 192.0.2.2 >/dev/null 2>&1 || true
    "$tb" exec client ip route del 192.0.2.4/30 >/dev/null 2>&1 || true
    "$tb" exec client nft delete table ip hs_refuse >/dev/null 2>&1 || true
    "$tb" exec dns nft delete table ip hs_dns_drop >/dev/null 2>&1 || true
    rm -f /etc/netns/hs-client/hosts
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="1 0" >/dev/null 2>&1 || true
    "$tb" exec client nft delete table ip hs_probes >/dev/null 2>&1 || true
    "$tb" exec client nft delete table ip6 hs_probes6 >/dev/null 2>&1 || true
    "$tb" exec client ip -6 route replace default via 2001:db8::2 >/dev/null 2>&1 || true
    "$tb" exec r5 ip -6 route del prohibit 2001:db8:0:b::/64 >/dev/null 2>&1 || true
    "$tb" exec client nft delete table ip hs_flows >/dev/null 2>&1 || true
    "$tb" exec r3 nft delete table ip hs_no_echo >/dev/null 2>&1 || true
    # A case that ended before its functions were read has no diamond to take down.
    if [ "$name" = flows ] && declare -F diamond_down >/dev/null; then diamond_down; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Root, and a program that has the headless trace mode; testbed.sh decides about root.
# The cases that only read the command line need neither.
case "$name" in
    probe_timeout_bounds) ;;
    *) "$tb" exec client true || exit $? ;;
esac
# The help is read whole first: grep -q leaves early, and under pipefail the writer's
# SIGPIPE would count as a failure of the pipeline.
help_text=$("$prog" --help 2>&1 || true)
if ! grep -q -- --trace <<<"$help_text"; then
    [ "${CI:-}" = true ] && fail "$prog has no --trace mode"
    echo "skipped: $prog has no --trace mode yet" >&2
    exit $skip_code
fi

route=$(printf '%s\n' \
    "black|r1.hop.test|192.0.2.2" \
    "black|r2.hop.test|198.51.100.2" \
    "black|198.51.100.6|198.51.100.6" \
    "black|r4.hop.test|198.51.100.10" \
    "black|198.51.100.14|198.51.100.14" \
    "black|dest.hop.test|203.0.113.2" \
    "blue|Done")
timed_out="red|Timed out. Retrying... "

# The same route over IPv6: the same names, the addresses of the same interfaces.
route6=$(printf '%s\n' \
    "black|r1.hop.test|2001:db8::2" \
    "black|r2.hop.test|2001:db8:0:2::2" \
    "black|2001:db8:0:3::2|2001:db8:0:3::2" \
    "black|r4.hop.test|2001:db8:0:4::2" \
    "black|2001:db8:0:5::2|2001:db8:0:5::2" \
    "black|dest.hop.test|2001:db8:0:6::2" \
    "blue|Done")
# What turns the IPv4 rows into the IPv6 ones: each hop's IPv4 address for its IPv6 one.
to_ipv6_addresses() {
    sed -e 's/192\.0\.2\.2/2001:db8::2/g' -e 's/198\.51\.100\.2\b/2001:db8:0:2::2/g' \
        -e 's/198\.51\.100\.6/2001:db8:0:3::2/g' -e 's/198\.51\.100\.10/2001:db8:0:4::2/g' \
        -e 's/198\.51\.100\.14/2001:db8:0:5::2/g' -e 's/203\.0\.113\.2\b/2001:db8:0:6::2/g'
}

# Starts counting the echo requests hs-client sends from now on.
count_probes() {
    "$tb" exec client nft delete table ip hs_probes 2>/dev/null || true
    "$tb" exec client nft -f - <<'EOF'
table ip hs_probes {
    chain out {
        type filter hook output priority 0; policy accept;
        icmp type echo-request counter
    }
}
EOF
}

# The same for ICMPv6 echo requests; count_probes starts both counters.
count_probes6() {
    "$tb" exec client nft delete table ip6 hs_probes6 2>/dev/null || true
    "$tb" exec client nft -f - <<'EOF'
table ip6 hs_probes6 {
    chain out {
        type filter hook output priority 0; policy accept;
        icmpv6 type echo-request counter
    }
}
EOF
}

probes6_sent() {
    "$tb" exec client nft list table ip6 hs_probes6 |
        awk '/counter packets/ { for (i = 1; i < NF; i++) if ($i == "packets") print $(i + 1) }'
}

expect_probes6() {
    local n
    n=$(probes6_sent)
    [ "$n" = "$1" ] || { show; fail "$n ICMPv6 echo requests sent, expected $1"; }
}

probes_sent() {
    "$tb" exec client nft list table ip hs_probes |
        awk '/counter packets/ { for (i = 1; i < NF; i++) if ($i == "packets") print $(i + 1) }'
}

# run_trace [PREFIX...] -- ARGS...: runs PREFIX hopscope --tab --serial --trace ARGS in
# hs-client, leaving the output in $work/out, the diagnostics in $work/err and the exit status
# in $rc. A --fast or --json among ARGS comes later and counts.
run_trace() {
    local prefix=()
    while [ "$1" != -- ]; do prefix+=("$1"); shift; done
    shift
    run_words "${prefix[@]}" -- --tab --serial --trace "$@"
}

# run_words [PREFIX...] -- WORDS...: runs PREFIX hopscope WORDS in hs-client as run_trace
# does, with no display to open the desktop program on. $started_ms and $ended_ms say when.
run_words() {
    local prefix=()
    while [ "$1" != -- ]; do prefix+=("$1"); shift; done
    shift
    count_probes
    count_probes6
    rc=0
    started_ms=$(now_ms)
    "$tb" exec client env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${prefix[@]}" "$prog" "$@" \
        >"$work/out" 2>"$work/err" || rc=$?
    ended_ms=$(now_ms)
}

# One line a row: colour|name for message rows, colour|name|address for hops. A hop row whose
# time is not "%4dms" shows up as a row of its own that no expectation matches.
summary() {
    awk -F'\t' '
        $2 == "Done" || $2 == "Timed out. Retrying... " || $3 == "" || $3 == " " { print $1 "|" $2; next }
        { print $1 "|" $2 "|" $3
          if ($5 !~ /^ *[0-9]+ms$/ || length($5) < 6) print "bad time text [" $5 "]" }
    ' "$work/out"
}

show() {
    echo "--- output (exit $rc):" >&2
    cat -A "$work/out" >&2
    echo "--- stderr:" >&2
    cat "$work/err" >&2
}

expect_rows() { # expected summary
    local got
    got=$(summary)
    if [ "$got" != "$1" ]; then
        show
        diff <(echo "$1") <(echo "$got") >&2 || true
        fail "rows differ from the expected ones (< expected, > printed)"
    fi
}

expect_rc() {
    [ "$rc" -eq "$1" ] || { show; fail "exit status $rc, expected $1"; }
}

expect_probes() {
    local n
    n=$(probes_sent)
    [ "$n" = "$1" ] || { show; fail "$n echo requests sent, expected $1"; }
}

# The destination answers at TTL 6: six hops in order, names from PTR records or the dotted
# address where there is none, then "Done", and no seventh probe.
case_route() {
    run_trace -- dest.hop.test
    expect_rows "$route"
    expect_rc 0
    expect_probes 6
    expect_times_like_ping
}

# Each hop's time against ping's figure for the same router from hs-client: at most four
# times ping's slowest answer, plus the millisecond that whole milliseconds can add. A time
# in the wrong unit (microseconds shown as milliseconds) is a thousand times too large.
expect_times_like_ping() {
    local address ms worst limit
    while IFS=$'\t' read -r _ _ address _ ms; do
        ms=${ms%ms}
        ms=${ms// /}
        worst=$("$tb" exec client ping -n -q -c 3 -i 0.2 -W 2 "$address" |
            awk -F'[/ =]+' '/^rtt/ { print $(NF - 2) }')
        [ -n "$worst" ] || fail "no ping figure for $address"
        limit=$(awk -v w="$worst" 'BEGIN { printf "%d", 4 * w + 1 }')
        if [ "$ms" -gt "$limit" ]; then
            show
            fail "hop $address took ${ms}ms, ping's slowest answer ${worst}ms"
        fi
    done < <(awk -F'\t' '$1 == "black"' "$work/out")
}

# Only the first word of the typed text is traced, wherever it starts.
case_first_word() {
    local typed
    for typed in "dest.hop.test extra words" "   dest.hop.test  x"; do
        run_trace -- "$typed"
        expect_rows "$route"
        expect_rc 0
    done
}

# A router that never sends time-exceeded leaves one timeout row in its place; the trace
# goes on with the next TTL and does not try that one again.
case_silenced_router() {
    "$tb" silence r3
    run_trace -- dest.hop.test --probe-timeout 300
    expect_rows "$(echo "$route" | sed "3s/.*/$timed_out/")"
    expect_rc 0
    expect_probes 6
}

# Names that do not resolve (nor a first octet of zero) give the one failure row, exit 1,
# and no probe at all.
case_unresolvable() {
    local typed
    for typed in nosuch.hop.test nosuch 0.1.2.3 "  "; do
        run_trace -- "$typed"
        if [ "$typed" = "  " ] && [ ! -s "$work/out" ] && [ "$rc" -ne 1 ]; then
            expect_probes 0 # a text with no first word may also start no trace at all
            continue
        fi
        expect_rows "red|Can't resolve IP name"
        expect_rc 1
        expect_probes 0
        # Standard error names what failed.
        [ "$(cat "$work/err")" = "hopscope: cannot resolve $typed" ] || { show; fail "no 'cannot resolve $typed'"; }
    done
}

# A destination that never answers: the trace ends after the probe with TTL 29, every probe
# without an answer is a timeout row, and "Done" follows.
case_silent_destination() {
    run_trace -- silent.hop.test --probe-timeout 150
    local got probes
    got=$(summary)
    probes=$(echo "$got" | grep -vc '^blue|Done$' || true)
    [ "$probes" -eq 29 ] || { show; fail "$probes probe rows, expected 29"; }
    [ "$(echo "$got" | tail -n 1)" = "blue|Done" ] || { show; fail "no Done at the end"; }
    [ "$(echo "$got" | sed -n 1p)" = "black|r1.hop.test|192.0.2.2" ] || { show; fail "first hop is not r1"; }
    [ "$(echo "$got" | sed -n 29p)" = "$timed_out" ] || { show; fail "the last probe is not a timeout row"; }
    expect_rc 0
    expect_probes 29
}

# The rows without their time column: colour, name, address and location.
rows_but_time() { cut -f1-4 "$work/out"; }

# --fast gives the rows of the serial trace (every column but the time) in a fraction of its
# time: on the route with the silenced router, where the serial trace waits out the whole
# timeout and the fast one stops waiting ten round trips of the next router after its start,
# and to a destination that never answers (29 probes, at most 16 waiting at once).
case_fast() {
    local serial fast serial_ms fast_ms started timeout=5000
    "$tb" silence r3
    started=$(now_ms)
    run_trace -- dest.hop.test --probe-timeout $timeout
    serial_ms=$(($(now_ms) - started))
    expect_rows "$(echo "$route" | sed "3s/.*/$timed_out/")"
    serial=$(rows_but_time)
    started=$(now_ms)
    run_trace -- dest.hop.test --probe-timeout $timeout --fast
    fast_ms=$(($(now_ms) - started))
    fast=$(rows_but_time)
    expect_rc 0
    [ "$fast" = "$serial" ] || { show; diff <(echo "$serial") <(echo "$fast") >&2 || true; fail "--fast rows differ from the serial ones"; }
    local probes
    probes=$(probes_sent)
    [ "$probes" -ge 6 ] && [ "$probes" -le 29 ] || { show; fail "$probes echo requests, expected 6 to 29"; }
    echo "silenced router: serial ${serial_ms}ms, fast ${fast_ms}ms" >&2
    # The serial trace waits the whole timeout for r3; the fast one must not.
    [ "$serial_ms" -ge "$timeout" ] || fail "the serial trace took ${serial_ms}ms, less than the ${timeout}ms timeout"
    [ $((fast_ms + timeout - 1000)) -le "$serial_ms" ] || fail "--fast took ${fast_ms}ms, the serial trace ${serial_ms}ms"
    "$tb" unsilence r3

    timeout=300
    started=$(now_ms)
    run_trace -- silent.hop.test --probe-timeout $timeout
    serial_ms=$(($(now_ms) - started))
    serial=$(rows_but_time)
    expect_probes 29
    started=$(now_ms)
    run_trace -- silent.hop.test --probe-timeout $timeout --fast
    fast_ms=$(($(now_ms) - started))
    fast=$(rows_but_time)
    expect_rc 0
    expect_probes 29
    [ "$(echo "$fast" | wc -l)" -eq 30 ] || { show; fail "expected 29 probe rows and Done"; }
    [ "$fast" = "$serial" ] || { show; diff <(echo "$serial") <(echo "$fast") >&2 || true; fail "--fast rows differ from the serial ones"; }
    echo "silent destination: serial ${serial_ms}ms, fast ${fast_ms}ms" >&2
    # 24 silent TTLs: the serial trace waits for each in turn, the fast one in two rounds of
    # 16 at most (the first round's silent TTLs are cut short by no later answer).
    [ "$serial_ms" -ge $((24 * timeout)) ] || fail "the serial trace took ${serial_ms}ms"
    [ "$fast_ms" -le $((serial_ms / 4)) ] || fail "--fast took ${fast_ms}ms, the serial trace ${serial_ms}ms"

    # A stop while the silent TTLs wait: the hops so far, no Done, at once.
    signal_trace INT 5 0 silent.hop.test --probe-timeout 5000 --fast
    expect_prompt_stop
    [ "$(summary | head -n 4)" = "$(echo "$route" | head -n 4)" ] || { show; fail "the first four hops differ"; }

    # A probe the system refuses to send: the serial trace's one red row and exit 1.
    "$tb" exec client ip route add 192.0.2.4/30 via 192.0.2.2
    "$tb" exec client ip route del default
    run_trace -- dest.hop.test --fast
    expect_rows "red|Can't send probe: Network is unreachable"
    expect_rc 1
    "$tb" exec client ip route replace default via 192.0.2.2
    "$tb" exec client ip route del 192.0.2.4/30

    # Through ping sockets, as an unprivileged user: a socket for each probe in flight.
    unprivileged_copy
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="0 2147483647"
    run_trace "${unprivileged[@]}" -- dest.hop.test --fast
    expect_rows "$route"
    expect_rc 0
}


# Starts `hopscope --tab --serial --trace ARGS` in hs-client in the background, sends SIGNAL
# once it has printed LINES rows (and at least DELAY seconds have passed), and waits for it.
# Leaves the exit status in $rc and in $late the milliseconds from the signal to the end of
# the process. The process must still be running when the signal goes: otherwise nothing was
# stopped. The words before ARGS are those of the array signal_words.
signal_words=(--tab --serial --trace)
signal_trace() { # SIGNAL LINES DELAY ARGS...
    local signal=$1 lines=$2 delay=$3 tries pid started
    shift 3
    stopped_by=$signal
    count_probes
    count_probes6
    "$tb" exec client env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prog" "${signal_words[@]}" "$@" \
        >"$work/out" 2>"$work/err" &
    pid=$!
    sleep "$delay"
    for tries in $(seq 200); do
        [ "$(wc -l <"$work/out")" -ge "$lines" ] && break
        sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null || { rc=0; wait "$pid" || rc=$?; show; fail "the trace ended before the $signal"; }
    started=$(now_ms)
    kill "-$signal" "$pid"
    rc=0
    wait "$pid" || rc=$?
    late=$(($(now_ms) - started))
    echo "stop by $signal after ${late}ms" >&2
}

# A stop must end the trace within about a second of the signal, measured from the moment
# the signal was sent, with the exit status that says which signal it was (130 for SIGINT).
expect_prompt_stop() {
    [ "$late" -le 1000 ] || { show; fail "the trace ended ${late}ms after the signal"; }
    summary | grep -q '^blue|Done$' && { show; fail "a Done row after a stop"; }
    expect_rc $((128 + $(kill -l "$stopped_by")))
}

# SIGINT or SIGTERM while a probe waits for its answer (5 s of it): the trace ends at once,
# no further probe goes out and no "Done" row follows.
case_stop() {
    local signal
    for signal in INT TERM; do
        # r1..r4 answer at once; the fifth probe then waits for an answer that never comes.
        signal_trace "$signal" 4 0 silent.hop.test --probe-timeout 5000
        expect_prompt_stop
        [ "$(summary | head -n 4)" = "$(echo "$route" | head -n 4)" ] || { show; fail "the first four hops differ"; }
        [ "$(summary | wc -l)" -le 5 ] || { show; fail "rows after the stopped probe"; }
        expect_probes 5
    done
}

# With the DNS server dropping every query, each look-up hangs for the resolver's timeouts.
# A stop ends the trace at once in each phase: resolving the destination, the reverse
# look-up of the first hop, and the LOC look-up of its name (the name then comes from the
# client's hosts file, so that only the LOC query waits for the server).
case_stop_in_lookups() {
    "$tb" exec dns nft -f - <<'EOF2'
table ip hs_dns_drop {
    chain in {
        type filter hook input priority 0; policy accept;
        udp dport 53 drop
        tcp dport 53 drop
    }
}
EOF2
    local signal
    for signal in INT TERM; do
        signal_trace "$signal" 0 1 dest.hop.test
        expect_prompt_stop
        expect_rows ""
        expect_probes 0

        signal_trace "$signal" 0 1 203.0.113.2
        expect_prompt_stop
        expect_rows "black|192.0.2.2|192.0.2.2"
        expect_probes 1

        printf '192.0.2.2 r1.hop.test\n' >/etc/netns/hs-client/hosts
        signal_trace "$signal" 0 1 203.0.113.2 --loc-records
        rm -f /etc/netns/hs-client/hosts
        expect_prompt_stop
        expect_rows "black|r1.hop.test|192.0.2.2"
        expect_probes 1
    done
}

# A probe the system refuses to send ends the trace with one red row giving the reason,
# no "Done", exit 1: no route to the destination (for a raw socket as root and a ping
# socket as nobody), and a firewall that drops echo requests on their way out.
case_send_error() {
    local expected_no_route="red|Can't send probe: Network is unreachable"
    # Only the name server's network stays reachable, so the destination still resolves.
    "$tb" exec client ip route add 192.0.2.4/30 via 192.0.2.2
    "$tb" exec client ip route del default
    run_trace -- dest.hop.test
    expect_rows "$expected_no_route"
    expect_rc 1
    expect_probes 0

    unprivileged_copy
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="0 2147483647"
    run_trace "${unprivileged[@]}" -- dest.hop.test
    expect_rows "$expected_no_route"
    expect_rc 1
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="1 0"

    "$tb" exec client ip route replace default via 192.0.2.2
    # After the probe counter (priority 0), so the refused probe is counted once.
    "$tb" exec client nft -f - <<'EOF2'
table ip hs_refuse {
    chain out {
        type filter hook output priority 10; policy accept;
        icmp type echo-request drop
    }
}
EOF2
    run_trace -- dest.hop.test
    expect_rows "red|Can't send probe: Operation not permitted"
    expect_rc 1
    expect_probes 1
}

# --probe-timeout takes 1 to 600000 ms: anything else is a usage error (exit 2, a message on
# standard error, nothing on standard output) before any trace starts; the bounds themselves
# are accepted. Runs without the test network: 192.0.2.1 is never probed for a refused value.
case_probe_timeout_bounds() {
    local value out
    for value in 0 -1 600001 1.5 abc ""; do
        rc=0
        out=$("$prog" --trace 192.0.2.1 --probe-timeout "$value" 2>"$work/err") || rc=$?
        [ "$rc" -eq 2 ] || fail "--probe-timeout '$value': exit $rc, expected 2"
        [ -z "$out" ] || fail "--probe-timeout '$value' printed: $out"
        grep -q -- --probe-timeout "$work/err" || fail "--probe-timeout '$value': no message on stderr"
    done
    for value in 1 600000; do
        rc=0
        # Accepted values start a trace; it is stopped at once, so no network is needed.
        "$prog" --trace 192.0.2.1 --probe-timeout "$value" >/dev/null 2>"$work/err" &
        local pid=$!
        sleep 0.3
        kill -INT "$pid" 2>/dev/null || true
        wait "$pid" || rc=$?
        [ "$rc" -ne 2 ] || fail "--probe-timeout $value refused: $(cat "$work/err")"
    done
}

unprivileged=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all)

# The build tree may sit where nobody cannot reach it (under /root, say): the unprivileged
# runs use a copy of the program in a directory anyone can read, laid out as an installed
# tree (bin/, share/hopscope with a copy of the build's data, libexec/hopscope for a helper),
# and start from there.
unprivileged_copy() {
    chmod 755 "$work"
    mkdir -p "$work/bin" "$work/share" "$work/libexec/hopscope"
    cp "$prog" "$work/bin/hopscope"
    mkdir -p "$work/share/hopscope"
    cp -r "$(sed -n 's/^data=//p' "$(dirname "$prog")/hopscope-build-tree")/." "$work/share/hopscope/"
    chmod -R a+rX "$work/bin" "$work/share" "$work/libexec"
    prog=$work/bin/hopscope
    cd "$work/bin"
    # The user's data folder, where the program looks for the user's update cache: one that
    # nobody may search (root's, under HOME=/root) is reported, so nobody gets one of its own.
    export XDG_DATA_HOME=$work/user-data
}

# Without root, raw sockets or ping sockets the trace cannot probe: one red row that says so,
# exit 1, and nothing reported as done.
case_no_icmp_socket() {
    unprivileged_copy
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="1 0"
    run_trace "${unprivileged[@]}" -- dest.hop.test
    local got
    got=$(summary)
    if [ "$(echo "$got" | wc -l)" -ne 1 ] || [[ "$got" != "red|Can't open ICMP socket"* ]]; then
        show
        fail "expected one red \"Can't open ICMP socket...\" row"
    fi
    # Only the helper of the program's own tree is tried (the build's helper is not), and the
    # row says why it could not be run.
    [[ "$got" == *"probe helper $work/libexec/hopscope/hopscope-probe can't be run: No such file or directory"* ]] ||
        { show; fail "the row does not say why the tree's helper could not be run"; }
    expect_rc 1
    expect_probes 0
}

# With ping sockets allowed for every group, an unprivileged user traces like root.
case_ping_socket() {
    unprivileged_copy
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="0 2147483647"
    run_trace "${unprivileged[@]}" -- dest.hop.test
    expect_rows "$route"
    expect_rc 0
    expect_probes 6
}

# An unprivileged user whose programs may still gain a file capability: unlike
# $unprivileged, the bounding set is kept, since it caps what an executed file may gain.
helper_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all)

# Copies hopscope and the helper into an installed tree anyone can read; only the copy of
# the helper gets CAP_NET_RAW.
helper_copy() {
    [ -n "$helper" ] || fail "no helper given"
    unprivileged_copy
    cp "$helper" "$work/libexec/hopscope/hopscope-probe"
    chmod 755 "$work/libexec/hopscope/hopscope-probe"
    setcap cap_net_raw+ep "$work/libexec/hopscope/hopscope-probe"
}

# With ping sockets barred and no capability of its own, an unprivileged user traces through
# the helper of the program's tree: the same rows as root's trace, the same probes. Without
# the helper's capability the one row says what to run. A helper whose program dies ends too.
case_probe_helper() {
    run_trace -- dest.hop.test
    expect_rows "$route"
    local root_rows
    root_rows=$(summary)

    helper_copy
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="1 0"
    run_trace "${helper_user[@]}" -- dest.hop.test
    expect_rows "$root_rows"
    expect_rc 0
    expect_probes 6
    expect_times_like_ping
    [ -s "$work/err" ] && { show; fail "messages on standard error"; }

    # The program dies while the helper waits for an answer: the helper must end with it.
    "$tb" exec client "${helper_user[@]}" "$prog" --trace silent.hop.test --probe-timeout 5000 \
        >"$work/out" 2>"$work/err" &
    local runner=$! helper_pid="" parent tries
    for tries in $(seq 100); do
        helper_pid=$(pgrep -f -x "$work/libexec/hopscope/hopscope-probe" || true)
        [ -n "$helper_pid" ] && [ "$(wc -l <"$work/out")" -ge 5 ] && break
        sleep 0.05
    done
    [ -n "$helper_pid" ] || { show; fail "no helper running during the trace"; }
    parent=$(ps -o ppid= -p "$helper_pid" | tr -d ' ')
    [ "$(ps -o comm= -p "$parent")" = hopscope ] || fail "the helper's parent is not hopscope"
    kill -KILL "$parent"
    wait "$runner" || true
    for tries in $(seq 40); do
        case $(ps -o stat= -p "$helper_pid" 2>/dev/null || true) in ""|Z*) break ;; esac
        sleep 0.025
    done
    case $(ps -o stat= -p "$helper_pid" 2>/dev/null || true) in
        ""|Z*) ;;
        *) kill -KILL "$helper_pid"; fail "the helper outlived its program by a second" ;;
    esac

    setcap -r "$work/libexec/hopscope/hopscope-probe"
    run_trace "${helper_user[@]}" -- dest.hop.test
    expect_rc 1
    expect_probes 0
    local got
    got=$(summary)
    case $got in
        "red|Can't open ICMP socket"*"setcap cap_net_raw+ep $work/libexec/hopscope/hopscope-probe"*) ;;
        *) show; fail "expected one red row naming the setcap command for the helper" ;;
    esac
    [ "$(echo "$got" | wc -l)" -eq 1 ] || { show; fail "more than one row"; }
}

# --fast through the helper, as the unprivileged user with ping sockets barred: the rows of
# the serial trace through it, with r3 silent, the silent hop cut short (the probes go through
# one helper, its answers come back out of order) and nothing on standard error.
case_fast_probe_helper() {
    local timeout=3000 started serial_ms fast_ms serial
    helper_copy
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="1 0"
    "$tb" silence r3
    started=$(now_ms)
    run_trace "${helper_user[@]}" -- dest.hop.test --probe-timeout $timeout
    serial_ms=$(($(now_ms) - started))
    expect_rows "$(echo "$route" | sed "3s/.*/$timed_out/")"
    expect_probes 6
    serial=$(rows_but_time)
    started=$(now_ms)
    run_trace "${helper_user[@]}" -- dest.hop.test --probe-timeout $timeout --fast
    fast_ms=$(($(now_ms) - started))
    expect_rc 0
    [ -s "$work/err" ] && { show; fail "messages on standard error"; }
    [ "$(rows_but_time)" = "$serial" ] || { show; diff <(echo "$serial") <(rows_but_time) >&2 || true; fail "--fast rows differ from the serial ones"; }
    local probes
    probes=$(probes_sent)
    [ "$probes" -ge 6 ] && [ "$probes" -le 29 ] || { show; fail "$probes echo requests, expected 6 to 29"; }
    echo "through the helper, r3 silent: serial ${serial_ms}ms, fast ${fast_ms}ms" >&2
    [ $((fast_ms + timeout - 1000)) -le "$serial_ms" ] || fail "--fast took ${fast_ms}ms, the serial trace ${serial_ms}ms"
}

# The slowest of a few pings from hs-client to the destination, in milliseconds: the
# reference for the round-trip times of the hops on the way.
ping_ms() {
    "$tb" exec client ping -n -q -c 5 -i 0.2 203.0.113.2 | awk -F/ '/^rtt/ { print $6 }'
}

# Checks the JSON Lines output in $work/out against the rows given as arguments, each
# "kind|ttl|name|address|source|latitude|longitude" (empty fields for null; for a timeout,
# message or done row the name field is its message, and its name must be null), followed by
# the end line "end|outcome|destination name|destination address|source address" (whose
# "family" must be that of the destination address). The end
# line's start time must lie within the run ($started_ms to $ended_ms). Every line must parse,
# and standard error stays empty when the trace ran.
expect_json() {
    [ "$rc" -eq 0 ] && [ -s "$work/err" ] && { show; fail "messages on standard error"; }
    local reference
    reference=$(ping_ms)
    python3 - "$work/out" "$reference" "$started_ms" "$ended_ms" "$@" <<'PY' || { show; fail "JSON rows differ from the expected ones"; }
import datetime, json, sys

path, reference_ms, started_ms, ended_ms, *expected = sys.argv[1:]
# No hop is further than the destination; the slack covers the program's own overhead.
slowest_ms = 10 * float(reference_ms) + 1
rows = []
with open(path, encoding="utf-8") as f:
    for number, line in enumerate(f, 1):
        try:
            rows.append(json.loads(line))
        except ValueError as e:
            sys.exit(f"line {number} is not JSON ({e}): {line!r}")
if len(rows) != len(expected):
    sys.exit(f"{len(rows)} lines, expected {len(expected)}")

def near(got, want):
    if want == "":
        return got is None
    return isinstance(got, (int, float)) and abs(got - float(want)) < 0.01

whole_ms_only = True
for number, (row, want) in enumerate(zip(rows, expected), 1):
    fields = want.split("|")
    if fields[0] == "end":
        outcome, name, address, source_address = fields[1:]
        keys = {"kind", "schema", "destination", "family", "source_address", "started", "outcome"}
        if set(row) != keys:
            sys.exit(f"line {number}: keys {sorted(row)}, expected {sorted(keys)}")
        # The family of the destination's address, null when it did not resolve.
        family = ("ipv6" if ":" in address else "ipv4") if address else None
        if row["family"] != family:
            sys.exit(f"line {number}: family {row['family']!r}, expected {family!r}")
        got = (row["kind"], row["schema"], row["outcome"], row["destination"], row["source_address"])
        if got != ("end", 2, outcome, {"name": name, "address": address or None}, source_address or None):
            sys.exit(f"line {number}: {row}, expected the end line {want}")
        started = row["started"]
        if not (isinstance(started, str) and len(started) == 24 and started.endswith("Z")):
            sys.exit(f"line {number}: started {started!r} is not UTC with milliseconds")
        at = datetime.datetime.strptime(started, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=datetime.timezone.utc)
        at_ms = at.timestamp() * 1000
        if not int(started_ms) - 1 <= at_ms <= int(ended_ms) + 1:
            sys.exit(f"line {number}: started {started} lies outside the run ({started_ms} to {ended_ms} ms)")
        continue
    kind, ttl, name, address, source, latitude, longitude = fields
    keys = {"kind", "ttl", "name", "address", "rtt_ms", "latitude", "longitude", "source",
            "confidence", "asn", "as_name", "candidates", "mpls", "interface"}
    if kind != "hop":
        keys.add("message")
    if set(row) != keys:
        sys.exit(f"line {number}: keys {sorted(row)}, expected {sorted(keys)}")
    # The test network's routers add no ICMP extensions to their messages.
    if row["mpls"] is not None or row["interface"] is not None:
        sys.exit(f"line {number}: extensions {row['mpls']!r} {row['interface']!r}, expected none")
    shown = row["name"] if kind == "hop" else row["message"]
    if kind != "hop" and row["name"] is not None:
        sys.exit(f"line {number}: a {kind} row with the name {row['name']!r}")
    if (row["kind"], row["ttl"], shown, row["address"], row["source"]) != \
            (kind, int(ttl) if ttl else None, name, address or None, source):
        sys.exit(f"line {number}: {row}, expected {want}")
    if not (near(row["latitude"], latitude) and near(row["longitude"], longitude)):
        sys.exit(f"line {number}: position {row['latitude']}, {row['longitude']}, expected {latitude}, {longitude}")
    rtt = row["rtt_ms"]
    if kind == "hop":
        # Written to the microsecond, and near what ping measures on the same route.
        if not isinstance(rtt, (int, float)) or isinstance(rtt, bool) or not 0 < rtt <= slowest_ms:
            sys.exit(f"line {number}: rtt_ms {rtt!r}, expected more than 0 and at most {slowest_ms:.3f} "
                     f"(ping: {reference_ms} ms)")
        whole_ms_only = whole_ms_only and float(rtt).is_integer()
    elif rtt is not None:
        sys.exit(f"line {number}: a {kind} row with rtt_ms {rtt!r}")
if whole_ms_only and any(r.get("kind") == "hop" for r in rows):
    sys.exit("every rtt_ms is a whole number of milliseconds: the microseconds are lost")
PY
}

# Caches of our own for the JSON cases: the client side's network by its prefix, nothing else.
json_data() {
    mkdir -p "$work/data/cache_files"
    echo "192.0.2 48 51N 2 21E client-side" >"$work/data/cache_files/networks.cache"
    : >"$work/data/cache_files/hosts.cache"
}

# --json: one object a row as it arrives, then the end line. DNS LOC records are looked up
# by default; --no-loc-records leaves the positions to the caches.
case_json() {
    json_data
    run_trace env HOPSCOPE_DATA_DIR="$work/data" -- dest.hop.test --json
    expect_rc 0
    expect_probes 6
    expect_json \
        "hop|1|r1.hop.test|192.0.2.2|networks|48.85|2.35" \
        "hop|2|r2.hop.test|198.51.100.2|dns-loc|52.37|4.89" \
        "hop|3|198.51.100.6|198.51.100.6|none||" \
        "hop|4|r4.hop.test|198.51.100.10|dns-loc|-33.86|151.21" \
        "hop|5|198.51.100.14|198.51.100.14|none||" \
        "hop|6|dest.hop.test|203.0.113.2|dns-loc|40.71|-74.01" \
        "done||Done||none||" \
        "end|completed|dest.hop.test|203.0.113.2|192.0.2.1"

    run_trace env HOPSCOPE_DATA_DIR="$work/data" -- dest.hop.test --json --no-loc-records
    expect_rc 0
    expect_json \
        "hop|1|r1.hop.test|192.0.2.2|networks|48.85|2.35" \
        "hop|2|r2.hop.test|198.51.100.2|none||" \
        "hop|3|198.51.100.6|198.51.100.6|none||" \
        "hop|4|r4.hop.test|198.51.100.10|none||" \
        "hop|5|198.51.100.14|198.51.100.14|none||" \
        "hop|6|dest.hop.test|203.0.113.2|none||" \
        "done||Done||none||" \
        "end|completed|dest.hop.test|203.0.113.2|192.0.2.1"
}

# --json when the trace cannot run, misses a router or cannot send: timeouts count as probes,
# and the end line says why the trace ended.
case_json_endings() {
    json_data
    run_trace env HOPSCOPE_DATA_DIR="$work/data" -- nosuch.hop.test --json
    expect_rc 1
    expect_json "message||Can't resolve IP name||none||" "end|unresolved|nosuch.hop.test||"
    expect_err "hopscope: cannot resolve nosuch.hop.test"

    "$tb" silence r3
    run_trace env HOPSCOPE_DATA_DIR="$work/data" -- dest.hop.test --json --probe-timeout 300
    "$tb" unsilence r3
    expect_rc 0
    expect_json \
        "hop|1|r1.hop.test|192.0.2.2|networks|48.85|2.35" \
        "hop|2|r2.hop.test|198.51.100.2|dns-loc|52.37|4.89" \
        "timeout|3|Timed out. Retrying... ||none||" \
        "hop|4|r4.hop.test|198.51.100.10|dns-loc|-33.86|151.21" \
        "hop|5|198.51.100.14|198.51.100.14|none||" \
        "hop|6|dest.hop.test|203.0.113.2|dns-loc|40.71|-74.01" \
        "done||Done||none||" \
        "end|completed|dest.hop.test|203.0.113.2|192.0.2.1"

    # No route to the destination: the send error is a message row, and no "Done" follows.
    "$tb" exec client ip route add 192.0.2.4/30 via 192.0.2.2
    "$tb" exec client ip route del default
    run_trace env HOPSCOPE_DATA_DIR="$work/data" -- dest.hop.test --json
    "$tb" exec client ip route replace default via 192.0.2.2
    "$tb" exec client ip route del 192.0.2.4/30
    expect_rc 1
    expect_json "message||Can't send probe: Network is unreachable||none||" \
        "end|send-failed|dest.hop.test|203.0.113.2|"
    expect_err "hopscope: cannot trace dest.hop.test: Can't send probe: Network is unreachable"
}

expect_err() { # the whole of standard error
    [ "$(cat "$work/err")" = "$1" ] || { show; fail "standard error is not: $1"; }
}

expect_out_empty() {
    [ -s "$work/out" ] && { show; fail "something on standard output"; }
    return 0
}

# Checks the table in $work/out: the heading, then one line a probe whose TTL, name, address,
# location and "located by" are those of the expected rows given as arguments, each
# "ttl|name|address|location|located by" or "ttl|*" for a timeout; the location is compared
# with the tab-separated rows of the same trace in $work/tab ("-" where those say
# "Unresolved"). Every round trip has three decimals and lies within ten times ping's
# slowest answer on the route.
expect_table() {
    local reference
    reference=$(ping_ms)
    python3 - "$work/out" "$work/tab" "$reference" "$@" <<'PY' || { show; fail "the table differs from the expected one"; }
import re, sys

path, tab_path, reference_ms, *expected = sys.argv[1:]
slowest_ms = 10 * float(reference_ms) + 1
lines = open(path, encoding="utf-8").read().split("\n")
if lines[-1] != "":
    sys.exit("the table does not end with a newline")
lines = lines[:-1]
heading = "hop  name                            address             rtt ms  location                         located by"
if not lines or lines[0] != heading:
    sys.exit(f"heading {lines[:1]!r}, expected {heading!r}")
tab_locations = {}
for row in open(tab_path, encoding="utf-8").read().splitlines():
    cells = row.split("\t")
    if cells[0] == "black":
        tab_locations[cells[2]] = "-" if cells[3] == "Unresolved" else cells[3]
rows = lines[1:]
if len(rows) != len(expected):
    sys.exit(f"{len(rows)} rows, expected {len(expected)}")
ways = ("networks cache", "hosts cache", "update cache", "DNS LOC", "-")
for number, (line, want) in enumerate(zip(rows, expected), 1):
    fields = want.split("|")
    if fields[1] == "*":
        if line != f"{int(fields[0]):3d}  *":
            sys.exit(f"row {number}: {line!r}, expected the timeout of TTL {fields[0]}")
        continue
    ttl, name, address, located_by = fields
    # The columns start where the heading's words do; only the location may run longer.
    got_ttl, got_name = line[:3].strip(), line[5:37].strip()
    got_address, got_rtt = line[37:52].strip(), line[52:63].strip()
    rest = line[65:]
    way = next((w for w in ways if rest.endswith("  " + w) or rest == w), None)
    if way is None:
        sys.exit(f"row {number}: {line!r} does not end in how the hop was located")
    got_location = rest[: len(rest) - len(way)].rstrip()
    if (got_ttl, got_name, got_address, way) != (ttl, name, address, located_by):
        sys.exit(f"row {number}: {line!r}, expected {want}")
    if got_location != tab_locations.get(address):
        sys.exit(f"row {number}: location {got_location!r}, the tab rows say {tab_locations.get(address)!r}")
    if not re.fullmatch(r"[0-9]+\.[0-9]{3}", got_rtt) or not 0 < float(got_rtt) <= slowest_ms:
        sys.exit(f"row {number}: round trip {got_rtt!r}, expected three decimals, more than 0 and at most "
                 f"{slowest_ms:.3f} (ping: {reference_ms} ms)")
PY
}

# `hopscope HOST` without a display: the table a person reads, through the fast trace. Names,
# addresses, locations and the way each hop was located match the route and the tab rows of
# the same trace; a silent router is a "*". Nothing on standard error, exit 0.
case_table() {
    json_data
    local data=(HOPSCOPE_DATA_DIR="$work/data")
    run_words env "${data[@]}" -- --tab dest.hop.test
    cp "$work/out" "$work/tab"
    run_words env "${data[@]}" -- dest.hop.test
    expect_rc 0
    expect_err ""
    local probes
    probes=$(probes_sent)
    [ "$probes" -ge 6 ] && [ "$probes" -le 29 ] || { show; fail "$probes echo requests, expected 6 to 29"; }
    expect_table \
        "1|r1.hop.test|192.0.2.2|networks cache" \
        "2|r2.hop.test|198.51.100.2|DNS LOC" \
        "3|-|198.51.100.6|-" \
        "4|r4.hop.test|198.51.100.10|DNS LOC" \
        "5|-|198.51.100.14|-" \
        "6|dest.hop.test|203.0.113.2|DNS LOC"

    "$tb" silence r3
    run_words env "${data[@]}" -- dest.hop.test -w 2
    "$tb" unsilence r3
    expect_rc 0
    expect_table \
        "1|r1.hop.test|192.0.2.2|networks cache" \
        "2|r2.hop.test|198.51.100.2|DNS LOC" \
        "3|*" \
        "4|r4.hop.test|198.51.100.10|DNS LOC" \
        "5|-|198.51.100.14|-" \
        "6|dest.hop.test|203.0.113.2|DNS LOC"

    # Ctrl-C while a silent TTL waits: the hops so far are in the table, exit 130.
    signal_words=()
    signal_trace INT 5 0 silent.hop.test -w 5
    signal_words=(--tab --serial --trace)
    [ "$late" -le 1000 ] || { show; fail "the trace ended ${late}ms after the signal"; }
    expect_rc 130
    expect_err ""
    [ "$(sed -n 2,5p "$work/out" | awk '{ print $1 " " $2 " " $3 }')" = "$(printf '%s\n' \
        "1 r1.hop.test 192.0.2.2" "2 r2.hop.test 198.51.100.2" "3 - 198.51.100.6" "4 r4.hop.test 198.51.100.10")" ] ||
        { show; fail "the first four hops of the table differ"; }
}

# The short options of traceroute: -n (no names, so no LOC records either), -f and -m (the
# probes go out for those TTLs only), -w (the wait of a silent hop, in seconds), -I and -q 1
# accepted; -q 2 refused before anything is probed.
case_short_options() {
    json_data
    local data=(HOPSCOPE_DATA_DIR="$work/data")
    run_words env "${data[@]}" -- -n -f 2 -m 4 --json dest.hop.test
    expect_rc 0
    expect_probes 3
    expect_json \
        "hop|2|198.51.100.2|198.51.100.2|none||" \
        "hop|3|198.51.100.6|198.51.100.6|none||" \
        "hop|4|198.51.100.10|198.51.100.10|none||" \
        "done||Done||none||" \
        "end|completed|dest.hop.test|203.0.113.2|192.0.2.1"

    run_words -- -m 3 --tab --serial dest.hop.test
    expect_rc 0
    expect_probes 3
    expect_rows "$(echo "$route" | head -n 3; echo "blue|Done")"

    # One probe at a time, a silent r3 waited for 0.4 s rather than 5.
    "$tb" silence r3
    run_words -- -w 0.4 -I -q 1 --serial --tab dest.hop.test
    "$tb" unsilence r3
    expect_rc 0
    expect_probes 6
    expect_rows "$(echo "$route" | sed "3s/.*/$timed_out/")"
    local took=$((ended_ms - started_ms))
    echo "serial trace with r3 silent and -w 0.4: ${took}ms" >&2
    [ "$took" -ge 400 ] && [ "$took" -lt 2400 ] || fail "the trace took ${took}ms, expected 400 to 2400"

    run_words -- -q 2 dest.hop.test
    expect_rc 2
    expect_out_empty
    expect_probes 0
    grep -q "^hopscope: -q takes only 1, not \"2\": the trace sends one probe per hop" "$work/err" || { show; fail "no -q message"; }
}

# What failed is named on standard error, and the table stays empty: a name that does not
# resolve, a probe the system refuses to send.
case_errors() {
    run_words -- nosuch.hop.test
    expect_rc 1
    expect_out_empty
    expect_err "hopscope: cannot resolve nosuch.hop.test"

    "$tb" exec client ip route add 192.0.2.4/30 via 192.0.2.2
    "$tb" exec client ip route del default
    run_words -- dest.hop.test
    "$tb" exec client ip route replace default via 192.0.2.2
    "$tb" exec client ip route del 192.0.2.4/30
    expect_rc 1
    expect_out_empty
    expect_err "hopscope: cannot trace dest.hop.test: Can't send probe: Network is unreachable"
}

# ---- IPv6 ----

# -6 traces the same route over IPv6: the same rows, names and positions (DNS LOC records of
# the names the ip6.arpa PTR records give) but for the addresses; a literal traces IPv6
# without -6, in brackets too. A name of one family resolves only in it.
case_route6() {
    run_trace -- dest.hop.test
    expect_rows "$route"
    local v4
    v4=$(rows_but_time)
    run_trace -- dest.hop.test -6
    expect_rows "$route6"
    expect_rc 0
    expect_probes6 6
    expect_probes 0
    expect_times_like_ping
    local v6
    v6=$(rows_but_time)
    [ "$(echo "$v4" | to_ipv6_addresses)" = "$v6" ] ||
        { show; diff <(echo "$v4" | to_ipv6_addresses) <(echo "$v6") >&2 || true; fail "IPv6 rows differ from the IPv4 ones but for the addresses"; }
    echo "$v6" | grep -q "52.37° North" || { show; fail "r2 not placed by its LOC record"; }
    for literal in 2001:db8:0:6::2 '[2001:db8:0:6::2]' 2001:DB8:0:6:0:0:0:2; do
        run_trace -- "$literal"
        expect_rows "$route6"
        expect_rc 0
    done
    run_trace -- only6.hop.test
    expect_rc 1
    expect_probes 0
    run_trace -- only6.hop.test -6
    expect_rows "$(echo "$route6" | sed -e '6s/.*/black|2001:db8:0:6::6|2001:db8:0:6::6/')"
    expect_rc 0
    run_trace -- only4.hop.test -6
    expect_rc 1
    expect_probes6 0
    run_trace -- only4.hop.test -6 -4
    expect_rows "$(echo "$route" | sed -e '6s/.*/black|dest.hop.test|203.0.113.2/')"
    expect_rc 0
    # --json: the family in the end object, the addresses in their canonical text.
    run_words -- --json --serial --trace dest.hop.test -6
    expect_rc 0
    grep -q '"address":"2001:db8:0:2::2"' "$work/out" || { show; fail "no r2 hop in canonical text"; }
    tail -n 1 "$work/out" | grep -q '"destination":{"name":"dest.hop.test","address":"2001:db8:0:6::2"},"family":"ipv6","source_address":"2001:db8::1"' ||
        { show; fail "the end object does not name the IPv6 destination, its family and source"; }
}

case_silenced_router6() {
    "$tb" silence r3
    run_trace -- dest.hop.test -6 --probe-timeout 300
    expect_rows "$(echo "$route6" | sed "3s/.*/$timed_out/")"
    expect_rc 0
    expect_probes6 6
}

# ICMPv6 destination unreachable: no route (code 0) from r5, an administratively prohibited
# prefix (code 1); each is a hop row of the router that said so, as for IPv4.
case_unreachable6() {
    local r5="black|2001:db8:0:5::2|2001:db8:0:5::2"
    run_trace -- 2001:db8:0:a::1 -m 7
    expect_rows "$(echo "$route6" | head -n 4; printf '%s\n' "$r5" "$r5" "$r5" "blue|Done")"
    expect_rc 0
    expect_probes6 7
    "$tb" exec r5 ip -6 route add prohibit 2001:db8:0:b::/64
    run_trace -- 2001:db8:0:b::1 -m 6
    expect_rows "$(echo "$route6" | head -n 4; printf '%s\n' "$r5" "$r5" "blue|Done")"
    expect_rc 0
}

# The fast trace gives the serial rows over IPv6 too, without waiting out the silent router.
case_fast6() {
    local serial fast serial_ms fast_ms started timeout=3000
    "$tb" silence r3
    started=$(now_ms)
    run_trace -- dest.hop.test -6 --probe-timeout $timeout
    serial_ms=$(($(now_ms) - started))
    expect_rows "$(echo "$route6" | sed "3s/.*/$timed_out/")"
    serial=$(rows_but_time)
    started=$(now_ms)
    run_trace -- dest.hop.test -6 --probe-timeout $timeout --fast
    fast_ms=$(($(now_ms) - started))
    fast=$(rows_but_time)
    expect_rc 0
    [ "$fast" = "$serial" ] || { show; diff <(echo "$serial") <(echo "$fast") >&2 || true; fail "--fast rows differ from the serial ones"; }
    echo "silenced router over IPv6: serial ${serial_ms}ms, fast ${fast_ms}ms" >&2
    [ "$serial_ms" -ge "$timeout" ] || fail "the serial trace took ${serial_ms}ms, less than the ${timeout}ms timeout"
    [ $((fast_ms + timeout - 1000)) -le "$serial_ms" ] || fail "--fast took ${fast_ms}ms, the serial trace ${serial_ms}ms"
}

# A stop while an IPv6 probe waits: the hops so far, no Done, at once.
case_stop6() {
    signal_trace INT 4 0 silent6.hop.test -6 --probe-timeout 5000
    expect_prompt_stop
    [ "$(summary | head -n 4)" = "$(echo "$route6" | head -n 4)" ] || { show; fail "the first four hops differ"; }
    [ "$(summary | wc -l)" -le 5 ] || { show; fail "rows after the stopped probe"; }
    expect_probes6 5
}

case_send_error6() {
    "$tb" exec client ip -6 route del default
    run_trace -- dest.hop.test -6
    expect_rows "red|Can't send probe: Network is unreachable"
    expect_rc 1
    expect_probes6 0
    "$tb" exec client ip -6 route replace default via 2001:db8::2
    # UDP and TCP probes are IPv4 ones: root's own prober cannot send them to IPv6, nor does
    # the helper serving --flows here.
    local method
    for method in udp tcp; do
        run_trace -- 2001:db8:0:6::2 --method $method
        expect_rows "red|Can't send probe: Address family not supported by protocol"
        expect_rc 1
        expect_probes6 0
    done
    run_words -- --trace 2001:db8:0:6::2 -U --flows 2
    expect_rc 1
    grep -q "Can't send probe: the probe helper sends UDP and TCP probes to IPv4 addresses only" "$work/err" ||
        { show; fail "--flows to IPv6 does not say that UDP and TCP go to IPv4 only"; }
}

# An unprivileged user over the ICMPv6 ping socket, and through the probe helper when ping
# sockets are barred: the rows and probes of root's trace.
case_ping_socket6() {
    unprivileged_copy
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="0 2147483647"
    run_trace "${unprivileged[@]}" -- dest.hop.test -6
    expect_rows "$route6"
    expect_rc 0
    expect_probes6 6
}

case_probe_helper6() {
    helper_copy
    "$tb" exec client sysctl -qw net.ipv4.ping_group_range="1 0"
    run_trace "${helper_user[@]}" -- dest.hop.test -6
    expect_rows "$route6"
    expect_rc 0
    expect_probes6 6
    [ -s "$work/err" ] && { show; fail "messages on standard error"; }
    run_trace "${helper_user[@]}" -- dest.hop.test -6 --fast
    expect_rows "$route6"
    expect_rc 0
    # The helper refuses UDP and TCP probes to IPv6, saying why.
    run_trace "${helper_user[@]}" -- 2001:db8:0:6::2 -T
    expect_rows "red|Can't send probe: the probe helper sends UDP and TCP probes to IPv4 addresses only"
    expect_rc 1
    expect_probes6 0
}

# Starts noting the UDP and TCP probes hs-client sends from now on: how many, and the
# distinct source and destination ports among them.
note_flows() {
    "$tb" exec client nft delete table ip hs_flows 2>/dev/null || true
    "$tb" exec client nft -f - <<'EOF'
table ip hs_flows {
    set udp_flows { type inet_service . inet_service; flags dynamic; }
    set tcp_flows { type inet_service . inet_service; flags dynamic; }
    chain out {
        type filter hook output priority 0; policy accept;
        udp dport 33434-33449 counter add @udp_flows { udp sport . udp dport }
        tcp flags & (syn | ack) == syn counter add @tcp_flows { tcp sport . tcp dport }
    }
}
EOF
}

# How many UDP (or TCP) probes left, and how many flows (source and destination port) they made.
flow_probes() { # udp|tcp
    "$tb" exec client nft list chain ip hs_flows out |
        awk -v p="$1" '$1 == p && /counter packets/ { for (i = 1; i < NF; i++) if ($i == "packets") print $(i + 1) }'
}
flow_count() { # udp|tcp
    "$tb" exec client nft -j list set ip hs_flows "$1_flows" |
        python3 -c 'import json, sys
print(sum(len(o["set"].get("elem", [])) for o in json.load(sys.stdin)["nftables"] if "set" in o))'
}

expect_flows() { # method probes flows
    local probes flows
    probes=$(flow_probes "$1")
    flows=$(flow_count "$1")
    [ "$probes" = "$2" ] || { show; fail "$probes $1 probes sent, expected $2"; }
    [ "$flows" = "$3" ] || { show; fail "the $1 probes made $flows flows, expected $3"; }
}

# A router that drops the echo requests it would forward (hs-r3, an nftables rule) but
# forwards UDP and TCP: the ICMP trace gets no further than r3 itself, the UDP trace is
# answered by the destination's port unreachable, the TCP trace by its RST (nothing listens
# on port 443 there). The UDP and TCP probes of one trace keep their ports, through the
# probe helper of the build, one probe at a time and many at once.
case_methods() {
    local method probes
    # First on the open route, where ping gives the hops' reference times.
    for method in udp tcp; do
        run_trace -- dest.hop.test --method $method
        expect_rc 0
        expect_rows "$route"
        expect_times_like_ping
    done

    "$tb" exec r3 nft -f - <<'EOF'
table ip hs_no_echo {
    chain forward {
        type filter hook forward priority 0; policy accept;
        icmp type echo-request drop
    }
}
EOF
    run_trace -- dest.hop.test -m 8 --probe-timeout 300
    expect_rc 0
    expect_rows "$(echo "$route" | head -n 3; for _ in 4 5 6 7 8; do echo "$timed_out"; done; echo "blue|Done")"
    expect_probes 8

    for method in udp tcp; do
        note_flows
        run_trace -- dest.hop.test --method $method --probe-timeout 2000
        expect_rc 0
        expect_rows "$route"
        expect_probes 0
        expect_flows $method 6 1
        # The same rows when many TTLs are probed at once, still one flow.
        note_flows
        run_trace -- dest.hop.test --method $method --probe-timeout 2000 --fast
        expect_rc 0
        expect_rows "$route"
        probes=$(flow_probes $method)
        [ "$probes" -ge 6 ] && [ "$probes" -le 29 ] || { show; fail "$probes $method probes, expected 6 to 29"; }
        [ "$(flow_count $method)" = 1 ] || { show; fail "the fast $method trace made $(flow_count $method) flows"; }
    done

    # A chosen port: -T -p 80.
    note_flows
    run_words -- --tab --serial -T -p 80 -n dest.hop.test
    expect_rc 0
    [ "$(awk -F'\t' '$1 == "black" { n++ } END { print n }' "$work/out")" = 6 ] || { show; fail "-T -p 80 did not reach the destination"; }
    "$tb" exec client nft -j list set ip hs_flows tcp_flows | grep -q '"concat": \[[0-9]*, 80\]' ||
        { "$tb" exec client nft list set ip hs_flows tcp_flows >&2; fail "the TCP probes did not go to port 80"; }
    "$tb" exec r3 nft delete table ip hs_no_echo
}

# A load-balanced diamond beside hs-r6: hs-r6b joins hs-r5 (203.0.113.17 - .18) and hs-r7
# (203.0.113.21 - .22), and hs-r5 sends far.hop.test's network over both, choosing by the
# ports (fib_multipath_hash_policy=1). Built by this case alone and removed by its cleanup;
# testbed.sh down removes it as well, being an hs-* namespace.
diamond_up() {
    ip netns add hs-r6b
    ip -n hs-r6b link set lo up
    ip netns exec hs-r6b sysctl -qw net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_ratemask=0 \
        net.ipv4.icmp_errors_use_inbound_ifaddr=1
    ip link add hsvd0a netns hs-r5 type veth peer name hsvd0b netns hs-r6b
    ip link add hsvd1a netns hs-r6b type veth peer name hsvd1b netns hs-r7
    ip -n hs-r5 link set hsvd0a name to-r6b
    ip -n hs-r6b link set hsvd0b name to-r5
    ip -n hs-r6b link set hsvd1a name to-r7
    ip -n hs-r7 link set hsvd1b name to-r6b
    ip -n hs-r5 addr add 203.0.113.17/30 dev to-r6b
    ip -n hs-r6b addr add 203.0.113.18/30 dev to-r5
    ip -n hs-r6b addr add 203.0.113.21/30 dev to-r7
    ip -n hs-r7 addr add 203.0.113.22/30 dev to-r6b
    ip -n hs-r5 link set to-r6b up
    ip -n hs-r6b link set to-r5 up
    ip -n hs-r6b link set to-r7 up
    ip -n hs-r7 link set to-r6b up
    ip -n hs-r6b route add 203.0.113.12/30 via 203.0.113.22
    ip -n hs-r6b route add default via 203.0.113.17
    # hs-r7 answers the branch through hs-r6b by way of hs-r6: no reverse-path check there.
    ip netns exec hs-r7 sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.to-r6b.rp_filter=0
    ip netns exec hs-r5 sysctl -qw net.ipv4.fib_multipath_hash_policy=1
    ip -n hs-r5 route add 203.0.113.12/30 nexthop via 203.0.113.6 nexthop via 203.0.113.18
}

diamond_down() {
    ip -n hs-r5 route del 203.0.113.12/30 2>/dev/null || true
    ip netns exec hs-r5 sysctl -qw net.ipv4.fib_multipath_hash_policy=0 2>/dev/null || true
    ip -n hs-r5 link del to-r6b 2>/dev/null || true
    ip -n hs-r7 link del to-r6b 2>/dev/null || true
    ip netns del hs-r6b 2>/dev/null || true
}

# The diamond on the way to far.hop.test: 16 UDP (then TCP) flows at once find both of its
# branches at TTL 6 (hs-r6 or hs-r6b) and 7 (hs-r7 from either side), and every flow keeps to
# one branch at both TTLs; a trace of one flow, run a few times, keeps to one branch too.
case_flows() {
    diamond_up
    local method
    for method in udp tcp; do
        run_words -- --trace far.hop.test --method $method --flows 16 --json -n --probe-timeout 2000
        expect_rc 0
        python3 - "$work/out" <<'PY' || { show; fail "the $method flows did not show the diamond"; }
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
hops, end = rows[:-1], rows[-1]
if end["kind"] != "end" or end["reached"] != 16 or end["outcome"] != "completed":
    sys.exit(f"end line {end}")
by_ttl = {h["ttl"]: {a["address"]: set(a["flows"]) for a in h["addresses"]} for h in hops}
if sorted(by_ttl) != list(range(1, 9)):
    sys.exit(f"TTLs {sorted(by_ttl)}")
for ttl in (1, 2, 3, 4, 5, 8):
    if len(by_ttl[ttl]) != 1 or set().union(*by_ttl[ttl].values()) != set(range(16)):
        sys.exit(f"TTL {ttl}: {by_ttl[ttl]}, expected one address for all 16 flows")
    if any(h["split"] for h in hops if h["ttl"] == ttl):
        sys.exit(f"TTL {ttl} marked split")
if set(by_ttl[6]) != {"203.0.113.6", "203.0.113.18"} or set(by_ttl[7]) != {"203.0.113.10", "203.0.113.22"}:
    sys.exit(f"TTL 6: {by_ttl[6]}, TTL 7: {by_ttl[7]}: not both branches")
if not all(h["split"] for h in hops if h["ttl"] in (6, 7)):
    sys.exit("TTLs 6 and 7 not marked split")
# A flow that passed hs-r6 meets hs-r7 from hs-r6's side, and one through hs-r6b from its side.
if by_ttl[6]["203.0.113.6"] != by_ttl[7]["203.0.113.10"] or by_ttl[6]["203.0.113.18"] != by_ttl[7]["203.0.113.22"]:
    sys.exit(f"a flow changed branch between TTL 6 and 7: {by_ttl[6]} {by_ttl[7]}")
print(f"branches: {sorted(map(sorted, by_ttl[6].values()))}", file=sys.stderr)
PY
        local run branch
        for run in 1 2 3 4; do
            run_trace -- far.hop.test --method $method -n
            expect_rc 0
            branch=$(awk -F'\t' '$1 == "black" { printf "%s ", $3 }' "$work/out")
            case "$branch" in
                *" 203.0.113.6 203.0.113.10 203.0.113.14 "* | *" 203.0.113.18 203.0.113.22 203.0.113.14 "*) ;;
                *) show; fail "one $method flow crossed the diamond's branches: $branch" ;;
            esac
        done
    done
    # The flows of an ICMP trace are not ours to choose.
    run_words -- --trace far.hop.test --flows 4
    expect_rc 2
    diamond_down
}

declare -F "case_$name" >/dev/null || fail "no case $name"
"case_$name"
echo "passed: $name"
