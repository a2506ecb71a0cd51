#!/usr/bin/env bash
# Opening a trace file of many traces with LOC records from the test network's name server:
# builds the network, runs bench_open_file_window inside hs-client (offscreen) and takes the
# network down again. Prints figures only; needs root.
# Usage: bench/desktop/open_file.sh OPEN_FILE_BENCH [TRACES]
#   or   cmake --build BUILD --target bench_open_file
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tb=$here/../../tests/testbed/testbed.sh
bench=$(realpath "${1:?usage: open_file.sh OPEN_FILE_BENCH [TRACES]}")
traces=${2:-1000}
work=$(mktemp -d)
owner=$work/testbed.owner

if [ "$(id -u)" -ne 0 ]; then
    echo "the open-file benchmark needs root (it builds the test network)" >&2
    exit 1
fi
cleanup() {
    "$tb" down --owner "$owner" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$tb" up --owner "$owner"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$tb" exec client "$bench" "$traces"
