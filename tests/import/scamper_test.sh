#!/usr/bin/env bash
# scamper's files made afresh on the test network (which the testbed fixture has built) and
# imported: what the network fixes (addresses, silent TTLs, the destination reached, the ping
# left out) must come out as the committed files of data/ give it.
#   scamper_test.sh PRINT_IMPORT
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
print=$1
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$here/data/make_scamper_files.sh" --network-up "$fresh"
status=0
for f in scamper_three_traces.json scamper_silent_router.json scamper_ping.json; do
    if ! diff -u <("$print" "$here/data/$f") <("$print" "$fresh/$f"); then
        echo "$f: the fresh file imports otherwise than the committed one" >&2
        status=1
    fi
done
exit $status
