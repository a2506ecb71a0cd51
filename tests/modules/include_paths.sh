#!/bin/sh
# Every quoted include under src/ names a header of its own folder ("name.h") or a path from
# src/ ("folder/name.h"). A path relative to the including file ("render/x.h" from src/map,
# "../tracing/x.h") would be found beside the file whatever the target links, and so bypass
# the folder graph; this lists such includes and fails.
#   include_paths.sh SRC_DIR
set -eu
src=$1
folders=$(cd "$src" && find . -mindepth 1 -maxdepth 1 -type d | sed 's|^\./||' | tr '\n' '|')
includes() { grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" --include='*.h' --include='*.cpp' || true; }
bad=$( {
    includes | grep -vE "#[[:space:]]*include[[:space:]]*\"([^/\"]+|(${folders%|})/[^\"]+)\"" || true
    includes | grep -E '#[[:space:]]*include[[:space:]]*"[^"]*\.\./' || true   # climbs out again
} | sort -u)
if [ -n "$bad" ]; then
    echo "includes that are neither of the own folder nor from src/:" >&2
    echo "$bad" >&2
    exit 1
fi
echo "every include under $src names its own folder or a path from src/"
