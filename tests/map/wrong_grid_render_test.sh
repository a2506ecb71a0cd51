#!/bin/bash
# hopscope --render with a Medium level map file that holds the Low level's grid: the one
# complaint names that file, and nothing blames the Low level files, which loaded.
set -u
bin=$1
maps=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/maps"
cp "$maps"/map.* "$maps"/cities.file.* "$dir/maps/"
cp "$maps/map.bdy.4.256" "$dir/maps/map.bdy.32.256"
err=$(HOPSCOPE_DATA_DIR=$dir QT_QPA_PLATFORM=offscreen "$bin" --render "$dir/out.png" 2>&1 >/dev/null)
status=$?
fail() { echo "FAIL: $1"; echo "stderr was:"; echo "$err"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
grep -qx "hopscope: Wrong data in file $dir/maps/map.bdy.32.256" <<<"$err" || fail "no message naming map.bdy.32.256"
! grep -qi "low level" <<<"$err" || fail "the Low level is blamed"
[ ! -e "$dir/out.png" ] || fail "a picture was written"
echo PASS
