#!/usr/bin/env bash
# Packs the build with `cpack -G DEB`, runs lintian on it, installs the .deb into an empty
# root with dpkg and checks what it put there: the control fields, the files, no path of the
# build or source tree, the hardened programs, the manual page, changelog, metainfo, bash
# completion and icons, the desktop entry and the MIME type of trace files, the probe
# helper's capability from the post-install script, and the programs run from the installed
# tree. The empty root holds no shell to chroot into, so dpkg
# runs the post-install script outside it with DPKG_ROOT set (--force-script-chrootless), and
# the dependencies, which that root does not hold, are those of this machine (--force-depends).
#   package_test.sh CPACK BUILD_DIR SOURCE_DIR VERSION
# Exit 77 (skipped) without root, which dpkg --root and setcap need.
set -euo pipefail
cpack=$1 build=$2 src=$3 version=$4

if [ "$(id -u)" -ne 0 ]; then
    echo "package test: skipped, installing the package into a scratch root needs root" >&2
    exit 77
fi
work=$(mktemp -d /tmp/hopscope-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "package test: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$work/cpack.log")"
deb=$work/out/hopscope_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack made no $deb: $(ls "$work/out")"

# Debian's own checks: no error and no warning (information tags are shown, not counted).
# lintian is run as the unprivileged user, as it asks to be.
command -v lintian >/dev/null || fail "lintian is not installed (tools/packages-test.txt)"
chmod 644 "$deb"
chmod 755 "$work/out"
lintian_log=$work/lintian.log
lintian_status=0
setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work" \
    lintian --fail-on error,warning --info --display-info "$deb" >"$lintian_log" 2>&1 || lintian_status=$?
if [ "$lintian_status" -ne 0 ] || grep -qE '^(E|W): ' "$lintian_log"; then
    fail "lintian (exit $lintian_status) on $(basename "$deb"): $(grep -vE '^N: ' "$lintian_log")"
fi
grep -E '^I: ' "$lintian_log" >&2 || true

# The control fields; Depends comes from dpkg-shlibdeps and must name the libraries the
# programs link.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = hopscope ] || fail "package name '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version '$(field Version)', expected $version"
case $(field Maintainer) in *?"<"*@*">") ;; *) fail "maintainer '$(field Maintainer)' is not NAME <ADDRESS>" ;; esac
depends=$(field Depends)
for p in libc6 libcap2 libqt6core6 libqt6gui6 libqt6widgets6; do
    case ", $depends," in *", $p "* | *", $p,"*) ;; *) fail "Depends lacks $p: '$depends'" ;; esac
done
# setcap for the post-install script, xdg-open for the help and web pages.
for p in libcap2-bin xdg-utils; do
    case ", $(field Recommends)," in *", $p,"* | *", $p "*) ;; *) fail "Recommends lacks $p: '$(field Recommends)'" ;; esac
done
# Everything goes under /usr, whatever prefix the build was configured with.
stray=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -vE '^\./(usr/)?$' | grep -vE '^\./usr/(bin|libexec|share)/' || true)
[ -z "$stray" ] || fail "files outside /usr/bin, /usr/libexec and /usr/share: $stray"

root=$work/root
usr=$root/usr
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
dpkg --root="$root" --log=/dev/null --force-script-chrootless --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg -i failed: $(cat "$work/dpkg.log")"
if grep -q "could not give" "$work/dpkg.log"; then fail "the post-install script could not set the capability: $(cat "$work/dpkg.log")"; fi

for f in bin/hopscope libexec/hopscope/hopscope-qt libexec/hopscope/hopscope-probe share/hopscope/maps/map.cil.4.256 \
         share/hopscope/maps/cities.file.1 share/hopscope/cache_files/networks.cache share/hopscope/help/index.html \
         share/applications/hopscope.desktop share/mime/packages/hopscope.xml share/doc/hopscope/copyright \
         share/doc/hopscope/changelog.gz share/man/man1/hopscope.1.gz share/metainfo/org.example.hopscope.metainfo.xml \
         share/bash-completion/completions/hopscope share/icons/hicolor/scalable/apps/hopscope.svg; do
    [ -f "$usr/$f" ] || fail "/usr/$f is not in the package"
done
# Users run `hopscope`; the Qt program it hands over to is not on their PATH.
[ ! -e "$usr/bin/hopscope-qt" ] || fail "hopscope-qt is packaged into /usr/bin"
# The GeoIP and AS data, when the build had them, are a package of their own, for every
# architecture, with its own copyright file; the program's package does not hold them.
data_deb=$work/out/hopscope-ip-data_${version}_all.deb
if [ -f "$data_deb" ]; then
    [ ! -e "$usr/share/hopscope/ip" ] || fail "the GeoIP and AS data are in the program's package"
    held=$(dpkg-deb -c "$data_deb")
    for f in share/hopscope/ip/dbip-city-ipv4.mmdb share/hopscope/ip/dbip-city-ipv6.mmdb share/hopscope/ip/asn.table share/doc/hopscope-ip-data/copyright; do
        grep -q " \./usr/$f\$" <<<"$held" || fail "/usr/$f is not in $(basename "$data_deb")"
    done
fi

# No packaged file names the tree it was built in: a program that read or ran something from
# such a path would run what anyone who can make that path put there. Nor is the build-tree
# marker packaged.
for tree in "$build" "$src"; do
    named=$(grep -rlF -- "$tree" "$root/usr" || true)
    [ -z "$named" ] || fail "packaged files name $tree: $named"
done
marker=$(find "$root/usr" -name hopscope-build-tree)
[ -z "$marker" ] || fail "the build-tree marker is packaged: $marker"

# The programs are hardened: position-independent, bound at start with a read-only relocation
# table (relro, bindnow), the C library's fortified calls used where it has them; stripped.
for f in bin/hopscope libexec/hopscope/hopscope-qt libexec/hopscope/hopscope-probe; do
    # Read whole before they are searched: grep -q would end a pipe early, which pipefail
    # counts as a failure.
    header=$(readelf -h "$usr/$f") segments=$(readelf -lW "$usr/$f") dynamic=$(readelf -dW "$usr/$f")
    symbols=$(readelf --dyn-syms -W "$usr/$f") sections=$(readelf -SW "$usr/$f")
    grep -q 'Type: *DYN' <<<"$header" || fail "/usr/$f is not position-independent"
    grep -q GNU_RELRO <<<"$segments" || fail "/usr/$f has no read-only relocation segment"
    grep -qE 'FLAGS.*\bNOW\b' <<<"$dynamic" || fail "/usr/$f is not bound at start (bindnow)"
    grep -qE '__[a-z_]+_chk@' <<<"$symbols" || fail "/usr/$f calls no fortified function"
    if grep -qE '\.symtab|\.debug_' <<<"$sections"; then fail "/usr/$f is not stripped"; fi
done

# The changelog's newest entry is this version; the copyright file is in Debian's
# machine-readable form and holds the licence of every part.
zcat "$usr/share/doc/hopscope/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's newest entry is not $version"
copyright=$usr/share/doc/hopscope/copyright
head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
    fail "the copyright file is not in the machine-readable form"
for l in GPL-2+ LGPL-3+ CC-BY-4.0; do grep -q "^License: $l\$" "$copyright" || fail "the copyright file has no $l text"; done

# The manual page is made from the program's --help: every option there is in it.
man_text=$(zcat "$usr/share/man/man1/hopscope.1.gz" | sed 's/\\-/-/g')
case $man_text in *'.TH HOPSCOPE "1"'*"hopscope $version"*) ;; *) fail "the manual page is not hopscope(1) of $version" ;; esac
for option in $("$usr/bin/hopscope" --help | grep -oE '(^|[ ,])--[a-z][-a-z]*' | tr -d ' ,' | sort -u); do
    case $man_text in *"$option"*) ;; *) fail "the manual page lacks $option" ;; esac
done

# The metainfo is valid, is this release, and launches the packaged desktop entry.
metainfo=$usr/share/metainfo/org.example.hopscope.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || fail "appstreamcli: $(cat "$work/appstream.log")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
grep -q '<launchable type="desktop-id">hopscope.desktop</launchable>' "$metainfo" || fail "the metainfo launches no hopscope.desktop"

# Bash completion: the options of the packaged program, the files of an option's kind.
mkdir "$work/complete"
touch "$work/complete/a.png" "$work/complete/b.JPG" "$work/complete/c.trc" "$work/complete/d.txt"
complete_line() { # complete_line WORDS...: what bash offers for the last word, sorted, on one line
    (cd "$work/complete" && PATH=$usr/bin:$PATH bash -c '
        source "$1"; shift
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _hopscope
        printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "' sh "$usr/share/bash-completion/completions/hopscope" "$@")
}
while IFS='|' read -r words expected; do
    read -ra w <<<"$words"
    [ "${words: -1}" = " " ] && w+=("")
    got=$(complete_line "${w[@]}")
    [ "$got" = "$expected" ] || fail "completing '$words': '$got', expected '$expected'"
done <<'COMPLETIONS'
hopscope --ren|--render 
hopscope --no-c|--no-cities --no-coastlines 
hopscope --render |a.png b.JPG 
hopscope --save |c.trc 
hopscope |c.trc 
hopscope --version --he|--help 
COMPLETIONS
cmp -s "$usr/share/applications/hopscope.desktop" "$src/resources/hopscope.desktop" || fail "the packaged desktop entry differs from resources/"
cmp -s "$usr/share/mime/packages/hopscope.xml" "$src/resources/hopscope-mime.xml" || fail "the packaged MIME type differs from resources/"

# The desktop entry: valid, starting the packaged program, with an icon of the package in
# every size and the MIME type that the packaged MIME file declares for *.trc.
desktop=$usr/share/applications/hopscope.desktop
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate found faults in the desktop entry"
else
    echo "package test: desktop-file-validate (desktop-file-utils) is missing; the entry's syntax was not checked" >&2
fi
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Name)" = Hopscope ] || fail "desktop entry Name '$(key Name)'"
[ "$(key Exec)" = "hopscope %f" ] || fail "desktop entry Exec '$(key Exec)'"
case ";$(key Categories)" in *";Network;"*) ;; *) fail "desktop entry Categories '$(key Categories)' lack Network" ;; esac
png_size() { # png_size FILE: WIDTHxHEIGHT from the PNG header
    local words
    read -ra words <<<"$(od -An -tu1 -j16 -N8 "$1")"
    echo "$(((words[0] << 24) + (words[1] << 16) + (words[2] << 8) + words[3]))x$(((words[4] << 24) + (words[5] << 16) + (words[6] << 8) + words[7]))"
}
for size in 16 22 24 32 48 64 128 256; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/$(key Icon).png
    [ -f "$icon" ] || fail "no ${size}x${size} icon named '$(key Icon)'"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $(png_size "$icon")"
done
# The scalable icon draws at any size.
svg=$usr/share/icons/hicolor/scalable/apps/$(key Icon).svg
[ -f "$svg" ] || fail "no scalable icon named '$(key Icon)'"
if command -v rsvg-convert >/dev/null; then
    rsvg-convert -w 512 -h 512 -o "$work/icon-512.png" "$svg" || fail "the scalable icon does not draw"
    [ "$(png_size "$work/icon-512.png")" = 512x512 ] || fail "the scalable icon drew at $(png_size "$work/icon-512.png")"
else
    echo "package test: rsvg-convert (librsvg2-bin) is missing; the scalable icon was not drawn" >&2
fi
mime_type=$(key MimeType)
mime_type=${mime_type%;}
mkdir -p "$work/mime/packages"
cp "$usr/share/mime/packages/hopscope.xml" "$work/mime/packages/"
XDG_DATA_DIRS=$work XDG_DATA_HOME=$work update-mime-database "$work/mime" 2>"$work/mime.log" || fail "update-mime-database failed: $(cat "$work/mime.log")"
[ ! -s "$work/mime.log" ] || fail "update-mime-database complained: $(cat "$work/mime.log")"
grep -qE "^[0-9]+:$mime_type:\*\.trc$" "$work/mime/globs2" ||
    fail "the MIME database has no *.trc for the desktop entry's type '$mime_type': $(cat "$work/mime/globs2")"

# The post-install script gave the helper CAP_NET_RAW, and only that: no setuid or setgid bit.
helper=$usr/libexec/hopscope/hopscope-probe
[ "$(getcap "$helper")" = "$helper cap_net_raw=ep" ] || fail "probe helper capabilities: '$(getcap "$helper")'"
[ "$(stat -c %a "$helper")" = 755 ] || fail "probe helper mode $(stat -c %a "$helper"), expected 755"

# The programs run from the installed tree and read its data: a position for 127.0.0.0/8 that
# only the packaged networks cache holds shows in the trace's location column.
unset HOPSCOPE_DATA_DIR XDG_DATA_HOME
mkdir "$work/elsewhere" "$work/home"
cd "$work/elsewhere"
export HOME=$work/home
[ "$("$usr/bin/hopscope" --version | head -n 1)" = "hopscope $version" ] || fail "--version says '$("$usr/bin/hopscope" --version)'"
echo "127 11 00N 22 00E packaged" >>"$usr/share/hopscope/cache_files/networks.cache"
trace() { # trace [runner...]: the trace of 127.0.0.1, one row a line
    "$@" "$usr/bin/hopscope" --tab --trace 127.0.0.1 --probe-timeout 500 2>&1 || true
}
expect_trace() { # expect_trace OUTPUT WHY: a hop at 127.0.0.1 located from the packaged cache, then Done
    local hop
    hop=$(printf '%s\n' "$1" | awk -F'\t' '$1 == "black" && $3 == "127.0.0.1" { print $4 }')
    case $hop in *11.00*North*) ;; *) fail "$2: no hop at 127.0.0.1 located by the packaged cache: $1" ;; esac
    [ "$(printf '%s\n' "$1" | tail -n 1 | cut -f 1,2)" = "$(printf 'blue\tDone')" ] || fail "$2: the trace did not end with Done: $1"
}
out=$(trace env)
case $out in *"Can't open ICMP socket"*) echo "package test: skipped, root may not open an ICMP socket here: $out" >&2; exit 77 ;; esac
expect_trace "$out" "trace as root"
"$usr/bin/hopscope" --render "$work/out.png" --size 320x200 >/dev/null 2>&1 || fail "--render failed from the package"
[ "$(head -c 4 "$work/out.png" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "--render wrote no PNG"

# A user without privileges on a network where ping sockets are not allowed (a network
# namespace of its own, so the machine's setting stays as it is) traces through the helper:
# with its capability it works, without it the program says it cannot open a socket.
chown nobody "$HOME"
as_user_without_ping_sockets() {
    unshare --net sh -c 'ip link set lo up && echo "1 0" >/proc/sys/net/ipv4/ping_group_range && exec "$@"' sh \
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
}
expect_trace "$(trace as_user_without_ping_sockets)" "trace by a user through the helper"
setcap -r "$helper"
case $(trace as_user_without_ping_sockets) in *"Can't open ICMP socket"*) ;;
    *) fail "a user traced without ping sockets and without the helper's capability" ;; esac

# Where setcap is missing or fails, the post-install script still succeeds and prints the
# command to run.
dpkg-deb -e "$deb" "$work/control"
mkdir "$work/no-helper"
while read -r why path dpkg_root; do
    if ! out=$(env -i PATH="$path" DPKG_ROOT="$dpkg_root" /bin/sh "$work/control/postinst" configure 2>&1); then
        fail "postinst with $why failed: $out"
    fi
    case $out in *"setcap cap_net_raw+ep /usr/libexec/hopscope/hopscope-probe"*) ;;
        *) fail "postinst with $why did not print the command: '$out'" ;; esac
done <<EOF
no-setcap-on-PATH /nonexistent $root
setcap-failing /usr/sbin:/usr/bin:/sbin:/bin $work/no-helper
EOF

echo "package test: $(basename "$deb") installs, sets the helper's capability and runs"
