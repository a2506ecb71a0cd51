#!/usr/bin/env bash
# Packs the build with `cpack -G DEB`, installs the .deb into an empty root with dpkg and
# checks what it put there: the control fields, the files, the desktop entry and the MIME
# type of trace files, the probe helper's capability from the post-install script, and the
# programs run from the installed tree. The empty root holds no shell to chroot into, so dpkg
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

for f in bin/hopscope bin/hopscope-qt libexec/hopscope/hopscope-probe share/hopscope/maps/map.cil.4.256 \
         share/hopscope/maps/cities.file.1 share/hopscope/cache_files/networks.cache share/hopscope/help/index.html \
         share/applications/hopscope.desktop share/mime/packages/hopscope.xml; do
    [ -f "$usr/$f" ] || fail "/usr/$f is not in the package"
done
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
for size in 16 22 24 32 48 64 128 256; do
    [ -f "$usr/share/icons/hicolor/${size}x${size}/apps/$(key Icon).png" ] || fail "no ${size}x${size} icon named '$(key Icon)'"
done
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
