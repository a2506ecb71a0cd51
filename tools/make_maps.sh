#!/bin/sh
# Makes the nine map files from GSHHG through GMT:
#   tools/make_maps.sh OUTDIR TOOLDIR
# OUTDIR receives map.{cil,riv,bdy}.{4,32,256}.256; TOOLDIR holds hop-mapconv and hop-mapcheck.
# Needs the Debian packages gmt and gmt-gshhg-low (crude, low and intermediate resolutions).
set -eu

out=${1:?usage: make_maps.sh OUTDIR TOOLDIR}
bin=${2:?usage: make_maps.sh OUTDIR TOOLDIR}
command -v gmt >/dev/null || { echo "make_maps.sh: gmt not found (apt-get install gmt gmt-gshhg-low)" >&2; exit 1; }
mkdir -p "$out"
out=$(cd "$out" && pwd)
bin=$(cd "$bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"  # gmt leaves its history and session files in the current directory

# One level: grid size, GSHHG resolution, smallest shoreline feature in km^2, river classes.
# Each level takes the finest resolution whose detail its unit can still show: a Low unit is
# about 0.35 degrees (crude data), a Medium unit 0.044 degrees (low data, about 5 km), a High
# unit 0.0055 degrees (intermediate data, about 1 km, the finest Debian ships).
level() {
    grid=$1 res=$2 area=$3
    shift 3
    # Shorelines of every level: land, lakes, islands in lakes, ponds on those islands.
    gmt coast -Rd -D"$res" -A"$area" -W -M --GMT_HISTORY=false > cil.txt
    gmt coast -Rd -D"$res" "$@" -M --GMT_HISTORY=false > riv.txt
    gmt coast -Rd -D"$res" -N1 -M --GMT_HISTORY=false > bdy.txt
    for kind in cil riv bdy; do
        "$bin/hop-mapconv" --grid "$grid" --cell 256 --out "$out/map.$kind.$grid.256" $kind.txt
    done
    "$bin/hop-mapcheck" --grid "$grid" "$out/map.cil.$grid.256" "$out/map.riv.$grid.256" "$out/map.bdy.$grid.256" >/dev/null
}

level 4 c 1000 -I1
level 32 l 100 -I1 -I2 -I3
level 256 i 0 -Ir
