#!/usr/bin/env bash
# Installs the build into a scratch prefix, moves the installed tree elsewhere and runs it from
# there: the programs must find the maps and caches of the tree they are in, and an installed
# tree the user may not write keeps its caches in the user's data folder.
#   install_test.sh BUILD_DIR
# Exit 77 (skipped) when no ICMP socket can be opened for the trace.
set -euo pipefail
build=$1

work=$(mktemp -d /tmp/hopscope-install-XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/hopscope libexec/hopscope/hopscope-qt libexec/hopscope/hopscope-probe share/hopscope/maps/map.cil.4.256 \
         share/hopscope/maps/cities.file.1 share/hopscope/cache_files/networks.cache \
         share/hopscope/cache_files/update.cache share/hopscope/help/index.html share/hopscope/hints/rules.txt \
         share/icons/hicolor/48x48/apps/hopscope.png share/applications/hopscope.desktop \
         share/mime/packages/hopscope.xml; do
    [ -e "$work/prefix/$f" ] || fail "$f is not installed"
done
# Users run `hopscope`; the Qt program it hands over to is not on their PATH.
[ ! -e "$work/prefix/bin/hopscope-qt" ] || fail "hopscope-qt is installed into bin/"
# An install run as root gives the probe helper, and nothing else in the tree, cap_net_raw.
if [ "$(id -u)" -eq 0 ]; then
    command -v getcap >/dev/null || fail "getcap is not installed"
    caps=$(getcap -r "$work/prefix" 2>/dev/null)
    [ "$caps" = "$work/prefix/libexec/hopscope/hopscope-probe cap_net_raw=ep" ] ||
        fail "expected only the helper to carry cap_net_raw=ep, getcap says: '$caps'"
    [ ! -u "$work/prefix/libexec/hopscope/hopscope-probe" ] || fail "the helper is setuid"
fi
mv "$work/prefix" "$work/moved"
tree=$work/moved
data=$tree/share/hopscope
mkdir "$work/elsewhere" "$work/home"
cd "$work/elsewhere"
# The folder the programs start from holds another user's maps/ (empty) and caches (another
# position for 127.0.0.0/8): neither may be read.
mkdir maps cache_files
echo "127 77 00N 88 00E planted" >cache_files/networks.cache
unset HOPSCOPE_DATA_DIR XDG_DATA_HOME
export HOME=$work/home

# A position for 127.0.0.0/8 that only this tree's networks cache holds: the trace's location
# column shows which caches were read.
echo "127 11 00N 22 00E moved-tree" >>"$data/cache_files/networks.cache"

trace() { # trace [runner...]: the location of 127.0.0.1's hop
    local out
    out=$("$@" "$tree/bin/hopscope" --trace 127.0.0.1 --probe-timeout 2000 2>&1) || true
    case $out in *"Can't open ICMP socket"*) echo "install test: skipped, no ICMP socket: $out" >&2; exit 77 ;; esac
    printf '%s\n' "$out" | awk -F'\t' '$3 == "127.0.0.1" { print $4 }'
}
expect_location() { # expect_location LATITUDE LOCATION_TEXT WHY
    case $2 in *"$1"*North*) ;; *) fail "$3: location '$2', expected latitude $1" ;; esac
}

# The picture mode (hopscope hands it to libexec/hopscope/hopscope-qt) reads the moved tree's maps:
# without its Low coastline file it names that file; with it, it draws.
mv "$data/maps/map.cil.4.256" "$work/cil"
if out=$("$tree/bin/hopscope" --render "$work/out.png" --size 320x200 2>&1); then fail "drew without map files"; fi
case $out in *"$data/maps/map.cil.4.256"*) ;; *) fail "missing map file not looked for in the moved tree: $out" ;; esac
mv "$work/cil" "$data/maps/map.cil.4.256"
"$tree/bin/hopscope" --render "$work/out.png" --size 320x200 >/dev/null 2>&1 || fail "--render failed in the moved tree"
[ "$(head -c 4 "$work/out.png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "--render wrote no PNG"

# The tree may be written (by root, or its owner): the caches stay in it.
expect_location 11.00 "$(trace env)" "trace from the moved tree"
[ ! -e "$HOME/.local/share/hopscope" ] || fail "a writable tree's caches went to the user's folder"

# $HOPSCOPE_DATA_DIR comes before the tree beside the program.
cp -r "$data" "$work/other"
sed -i 's/^127 .*/127 33 00N 44 00E other/' "$work/other/cache_files/networks.cache"
expect_location 33.00 "$(trace env HOPSCOPE_DATA_DIR="$work/other")" "trace with HOPSCOPE_DATA_DIR"

# A tree the user may not write: its caches are read where they are installed, never copied
# to the user's folder, so a newer installed file is seen at the next start. Root may write
# anywhere, so as root this part runs as the unprivileged user, keeping only the capability
# to open a raw ICMP socket.
chmod -R a-w "$tree"
runner=(env)
if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$HOME"
    runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=+net_raw --ambient-caps=+net_raw)
fi
own=$HOME/.local/share/hopscope
expect_location 11.00 "$(trace "${runner[@]}")" "first trace from a read-only tree"
[ ! -e "$own" ] || fail "the installed caches were copied to $own"
chmod u+w "$data/cache_files" "$data/cache_files/networks.cache"
sed -i 's/^127 .*/127 55 00N 66 00E newer-install/' "$data/cache_files/networks.cache"
chmod a-w "$data/cache_files" "$data/cache_files/networks.cache"
expect_location 55.00 "$(trace "${runner[@]}")" "trace after a newer installed networks cache"
# The user's own update cache wins over the installed caches for its address.
mkdir -p "$own"
echo "127.0.0.1 mine 77.5 n 88 e" >"$own/update.cache"
[ "$(id -u)" -ne 0 ] || chown -R nobody "$HOME/.local"
expect_location 77.50 "$(trace "${runner[@]}")" "trace with a correction in the user's update cache"
echo "install test: the moved tree found its data"
