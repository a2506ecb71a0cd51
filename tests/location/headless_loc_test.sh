#!/usr/bin/env bash
# `hopscope --trace` on the test network with caches of our own: the location column comes
# from the caches alone with --no-loc-records, from DNS LOC records first by default (and
# with --loc-records), from the user's corrections before either, and reads "Unresolved"
# where nothing is known.
# Usage: headless_loc_test.sh HOPSCOPE
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tb=$here/../testbed/testbed.sh
prog=${1:?usage: headless_loc_test.sh HOPSCOPE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tb" exec client true || exit $?

mkdir -p "$work/cache_files"
printf '%s\n' "192.0.2 48 51N 2 21E client-side" "198.51.100 50 7N 8 41E backbone" > "$work/cache_files/networks.cache"
printf '%s\n' "198.51.100.2 r2-by-table 51 30N 0 7W" > "$work/cache_files/hosts.cache"

deg=$'\xc2\xb0'
paris="   48.85$deg North,     2.35$deg East"
london="   51.50$deg North,     0.12$deg West"
frankfurt="   50.12$deg North,     8.68$deg East"
amsterdam="   52.37$deg North,     4.89$deg East"
sydney="   33.87$deg South,   151.21$deg East"
new_york="   40.71$deg North,    74.01$deg West"

run() {
    "$tb" exec client env HOPSCOPE_DATA_DIR="$work" XDG_DATA_HOME="${user_data:-$work/no-user}" "$prog" --trace dest.hop.test --probe-timeout 2000 "$@" 2>"$work/stderr" |
        awk -F'\t' '$1 == "black" {print $3 "|" $4}'
    if [ -s "$work/stderr" ]; then
        echo "FAIL: messages on standard error:" >&2
        cat "$work/stderr" >&2
        return 1
    fi
}

check() {
    local what=$1 got=$2 want=$3
    if [ "$got" != "$want" ]; then
        echo "FAIL: $what" >&2
        diff <(echo "$want") <(echo "$got") >&2 || true
        exit 1
    fi
}

check "caches only" "$(run --no-loc-records)" "$(printf '%s\n' \
    "192.0.2.2|$paris" "198.51.100.2|$london" "198.51.100.6|$frankfurt" \
    "198.51.100.10|$frankfurt" "198.51.100.14|$frankfurt" "203.0.113.2|Unresolved")"

with_loc=$(printf '%s\n' \
    "192.0.2.2|$paris" "198.51.100.2|$amsterdam" "198.51.100.6|$frankfurt" \
    "198.51.100.10|$sydney" "198.51.100.14|$frankfurt" "203.0.113.2|$new_york")
check "LOC records first by default" "$(run)" "$with_loc"
check "LOC records first with --loc-records" "$(run --loc-records)" "$with_loc"

# The user's corrections, in the update cache of the user's own, win over the LOC records and
# over the caches for their addresses.
mkdir -p "$work/xdg/hopscope"
printf '%s\n' "198.51.100.2 r2 12.5 s 45 e" "198.51.100.10 r4 1 n 2 w" >"$work/xdg/hopscope/update.cache"
corrected="   12.50$deg South,    45.00$deg East"
corrected_too="    1.00$deg North,     2.00$deg West"
check "corrections first" "$(user_data=$work/xdg run)" "$(printf '%s\n' \
    "192.0.2.2|$paris" "198.51.100.2|$corrected" "198.51.100.6|$frankfurt" \
    "198.51.100.10|$corrected_too" "198.51.100.14|$frankfurt" "203.0.113.2|$new_york")"

echo "headless location column: ok"
