#!/usr/bin/env bash
# The desktop program's UI thread during traces on the test network: builds the network,
# runs bench_ui_stall_window inside hs-client (offscreen, one probe at a time and then the fast
# trace), and takes the network down again. Prints figures only; needs root.
# Usage: bench/desktop/ui_stall.sh UI_STALL_BENCH [HOST [TRACES]]
#   or   cmake --build BUILD --target bench_ui_stall
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tb=$here/../../tests/testbed/testbed.sh
bench=$(realpath "${1:?usage: ui_stall.sh UI_STALL_BENCH [HOST [TRACES]]}")
host=${2:-far.hop.test}
traces=${3:-20}
work=$(mktemp -d)
owner=$work/testbed.owner

if [ "$(id -u)" -ne 0 ]; then
    echo "the UI stall benchmark needs root (it builds the test network)" >&2
    exit 1
fi
cleanup() {
    "$tb" down --owner "$owner" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$tb" up --owner "$owner"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$tb" exec client "$bench" "$host" "$traces"
"$tb" exec client "$bench" "$host" "$traces" fast
