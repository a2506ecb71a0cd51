#!/usr/bin/env bash
# The desktop program under a real X server, driven from the keyboard as a user drives it:
# Ctrl+T and a destination start a trace, Ctrl+S saves it as a trace file, Ctrl+Q quits; then
# the program starts again with that file, shows it, and asks about a new trace on quitting.
# There is no window manager, so each window is given the keyboard focus before it is typed
# into. Run it under tests/desktop/with_xvfb.sh, which gives it a display of its own.
#
#   with_xvfb.sh desktop_x11_test.sh CASE HOPSCOPE RED_PIXELS [TESTBED_SH]
#
#   loopback   trace 127.0.0.1
#   testbed    trace far.hop.test from the test network's hs-client (TESTBED_SH exec client)
#
# HOPSCOPE is the built launcher (it runs hopscope-qt beside it), RED_PIXELS the helper that
# finds the route's red pixels on the screen and in a picture. Exit 77 (skipped) when xdotool
# is missing or no ICMP socket can be had; under CI=true those are failures.
set -euo pipefail

case_name=${1:?usage: desktop_x11_test.sh CASE HOPSCOPE RED_PIXELS [TESTBED_SH]}
main= # the main window's id
prog=${2:?usage: desktop_x11_test.sh CASE HOPSCOPE RED_PIXELS [TESTBED_SH]}
red_pixels=${3:?usage: desktop_x11_test.sh CASE HOPSCOPE RED_PIXELS [TESTBED_SH]}
testbed=${4:-}
skip_code=77
# The program runs from its own folder: the paths given are made absolute first.
absolute() { [ -z "$1" ] || echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
prog=$(absolute "$prog") red_pixels=$(absolute "$red_pixels") testbed=$(absolute "$testbed")

work=$(mktemp -d /tmp/hopscope-desktop-XXXXXX)
program_pids=()

cleanup() {
    local pid
    for pid in "${program_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${program_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
    echo "FAIL ($case_name): $*" >&2
    local log
    for log in "$work"/run*.log; do
        [ -s "$log" ] && { echo "--- ${log##*/}:" >&2; tail -n 40 "$log" >&2; }
    done
    exit 1
}
skip() {
    [ "${CI:-}" = true ] && fail "$* (CI=true: not skipped)"
    echo "skipped ($case_name): $*" >&2
    exit $skip_code
}

# poll SECONDS CMD...: runs CMD every tenth of a second until it succeeds; fails when
# SECONDS pass first.
poll() {
    local limit=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@"; do
        [ "$(date +%s%N)" -lt "$limit" ] || return 1
        sleep 0.1
    done
}

command -v xdotool >/dev/null || skip "xdotool is not installed (tools/packages-test.txt)"
[ -n "${DISPLAY:-}" ] || fail "no DISPLAY: run the test under tests/desktop/with_xvfb.sh"

# The route: "name address" of each hop the trace must save, in order.
case "$case_name" in
loopback)
    destination=127.0.0.1
    # The loopback hop is named as the system's resolver names it.
    name=$(getent hosts 127.0.0.1 | awk '{ print $2; exit }')
    route=("${name:-127.0.0.1} 127.0.0.1")
    runner=()
    ;;
testbed)
    [ -n "$testbed" ] || fail "the testbed case needs TESTBED_SH"
    "$testbed" exec client true || exit $?
    destination=far.hop.test
    route=("r1.hop.test 192.0.2.2" "r2.hop.test 198.51.100.2" "198.51.100.6 198.51.100.6"
           "r4.hop.test 198.51.100.10" "198.51.100.14 198.51.100.14" "r6.hop.test 203.0.113.6"
           "r7.hop.test 203.0.113.10" "far.hop.test 203.0.113.14")
    runner=("$testbed" exec client)
    ;;
*) fail "no such case" ;;
esac

# The program's world: its own home, settings file, and a data folder with the shipped maps
# and a copy of the caches, so nothing outside $work is written. The networks cache places
# 127.0.0.0/8 at 11 N 22 E, so the loopback hop gets a marker on the map.
home=$work/home
mkdir -p "$home/config" "$home/data" "$home/cache" "$work/runtime" "$work/data/cache_files"
chmod 700 "$work/runtime"
shipped=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../../data" && pwd)
ln -s "$shipped/maps" "$work/data/maps"
cp "$shipped/cache_files/"* "$work/data/cache_files/"
echo "127 11 00N 22 00E loopback" >>"$work/data/cache_files/networks.cache"
settings=$work/hopscope.conf
saved=$work/route.trc
# The map drawn one pixel a world unit and unsmoothed, as the picture mode's --no-fit draws it,
# so the two can be compared pixel for pixel.
printf '[1.4.3]\nFit%%20Map=0\nSmooth%%20Drawing=0\n' >"$settings"

# The program's own home and folders, and no session bus, as with_xvfb.sh sets it.
run_env=(env -u QT_QPA_PLATFORMTHEME -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u WAYLAND_DISPLAY
         -u SESSION_MANAGER -u HOPSCOPE_CONFIG
         HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
         XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$work/runtime"
         HOPSCOPE_DATA_DIR="$work/data" QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
         DBUS_SESSION_BUS_ADDRESS=disabled:)

# Without an ICMP socket the trace would end in a message box; say so plainly instead.
if ! out=$(cd "$work" && "${runner[@]}" "${run_env[@]}" "$prog" --trace "$destination" --probe-timeout 2000 2>&1); then
    case $out in *ICMP*) skip "no ICMP socket: $out" ;; esac
    fail "the headless trace to $destination failed: $out"
fi

# visible TITLE_REGEX: the ids of the shown windows whose title matches.
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }
# wait_window TITLE_REGEX SECONDS: the id of the one shown window with that title.
wait_window() {
    local ids title=$1
    poll "$2" eval 'ids=$(visible "$title") && [ -n "$ids" ]' || return 1
    [ "$(wc -w <<<"$ids")" -eq 1 ] || fail "more than one window titled $title: $ids"
    echo "$ids"
}
# A message box of the program is a second window titled Hopscope; it stops the test.
no_message_box() {
    local ids id
    ids=$(visible '^Hopscope$') || return 0
    for id in $ids; do
        [ "$id" = "$main" ] || fail "a message box \"$(xdotool getwindowname "$id")\" appeared ($1)"
    done
}
focus() { timeout 10 xdotool windowfocus --sync "$1" || fail "window $1 did not take the focus"; }
keys() { # keys WINDOW KEY...: the keys as the user types them, to WINDOW
    focus "$1"
    shift
    xdotool key --delay 20 "$@"
}
type_text() { # type_text WINDOW TEXT
    focus "$1"
    xdotool type --delay 15 "$2"
}

# start RUN_NUMBER ARG...: starts the program, sets $program and $main to its pid and window.
start() {
    local log=$work/run$1.log
    shift
    (cd "$work" && exec "${runner[@]}" "${run_env[@]}" "$prog" --config "$settings" "$@") >"$log" 2>&1 &
    program=$!
    program_pids+=("$program")
    # The start-up dialog, 450 pixels wide, comes and goes before the main window shows.
    poll 60 eval 'main=$(visible "^Hopscope( - .*)?$") && [ "$(wc -w <<<"$main")" -eq 1 ] &&
                  [ "$(xdotool getwindowgeometry --shell "$main" | sed -n "s/^WIDTH=//p")" -ge 640 ]' ||
        fail "no main window within 60 s"
}

# ends_well: the program ends by itself with status 0.
ends_well() {
    poll 60 eval '! kill -0 "$program" 2>/dev/null' || fail "the program did not end within 60 s of Ctrl+Q"
    local status=0
    wait "$program" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}
quit() {
    keys "$main" ctrl+q
    ends_well
}
# trace_to DESTINATION: Ctrl+T, the destination and Return.
trace_to() {
    keys "$main" ctrl+t
    local dialog
    dialog=$(wait_window '^Trace Destination$' 20) || fail "Ctrl+T opened no Trace Destination dialog"
    type_text "$dialog" "$1"
    keys "$dialog" Return
    poll 20 eval '[ -z "$(visible "^Trace Destination$")" ]' || fail "the destination dialog stayed open"
}

# map_red X Y: the red pixels of the map window, in a rectangle from X, Y on the screen that
# lies within the map window at both window sizes used here and holds its whole flat map.
map_red() { "${run_env[@]}" "$red_pixels" screen "$1" "$2" 900 640; }

# --- First run: trace, save, resize, quit. ---
start 1
[ "$(xdotool getwindowname "$main")" = Hopscope ] || fail "first title is '$(xdotool getwindowname "$main")'"
eval "$(xdotool getwindowgeometry --shell "$main")"
win_x=$X win_y=$Y
trace_to "$destination"

# Save As stays greyed while the trace runs, and its key does nothing: the dialog comes once
# the trace has ended.
save_as=
limit=$(($(date +%s) + 90))
while [ -z "$save_as" ]; do
    [ "$(date +%s)" -lt "$limit" ] || fail "no Save As dialog within 90 s (the trace never ended?)"
    no_message_box "during the trace"
    keys "$main" ctrl+s
    save_as=$(wait_window '^Save As$' 1) || save_as=
done
type_text "$save_as" "$saved"
keys "$save_as" Return
poll 20 eval '[ "$(xdotool getwindowname "$main")" = "Hopscope - ${saved##*/}" ]' ||
    fail "after Save As the title is '$(xdotool getwindowname "$main")'"
no_message_box "after Save As"

# The file: "1 DESTINATION ROWS", each hop "0 NAME ADDRESS TIME" with the time as "%4dms", and
# "16711680 Done", every token followed by one blank and no line break anywhere.
time_re='(   [0-9]|  [0-9]{2}| [0-9]{3}|[0-9]{4,})ms'
expected="^1 ${destination//./\\.} $((${#route[@]} + 1)) "
for hop in "${route[@]}"; do
    read -r hop_name hop_address <<<"$hop"
    expected+="0 ${hop_name//./\\.} ${hop_address//./\\.} $time_re "
done
expected+='16711680 Done $'
[ -f "$saved" ] || fail "Save As wrote no $saved"
text=$(cat "$saved"; echo x)
text=${text%x}
[[ $text != *$'\n'* ]] || fail "the trace file holds a line break: '$text'"
[[ $text =~ $expected ]] || fail "the trace file is '$text', expected /$expected/"

# The route is on the map: the picture mode draws the saved file with the same red pixels,
# offset by where the map's canvas begins on the screen (inside the map window's frame, under
# the menu bar). The flat map fills 831 by 572 pixels from the canvas's top-left corner.
(cd "$work" && "${runner[@]}" "${run_env[@]}" "$prog" --render "$work/expected.png" --no-fit --open "$saved") \
    >"$work/run-render.log" 2>&1 || fail "--render --open $saved failed"
read -r want_count want_left want_top want_shape < <("${run_env[@]}" "$red_pixels" file "$work/expected.png" 0 0 831 572 |
    awk '{ print $1, $2, $3, $4 "x" $5 "/" $6 }')
[ "$want_count" != 0 ] || fail "the picture mode drew no red route or marker for $saved"
# same_route X Y: the map window's drawing in the main window at X, Y on the screen is the
# picture mode's, moved to the canvas's corner; sets $canvas to that corner.
same_route() {
    local count left top shape
    canvas=$("${run_env[@]}" "$red_pixels" corner "$1" "$2" 200 200)
    read -r count left top shape < <(map_red "$1" "$2" | awk '{ print $1, $2, $3, $4 "x" $5 "/" $6 }')
    seen="$count pixels at $left,$top shaped $shape (the canvas at $canvas)"
    [ "$count $shape" = "$want_count $want_shape" ] && [ "$((left - want_left)) $((top - want_top))" = "$canvas" ]
}
want="$want_count pixels at $want_left,$want_top of the canvas shaped $want_shape"
poll 10 same_route "$win_x" "$win_y" || fail "the map shows $seen; the picture mode draws $want"
first_canvas=$canvas

# A new size for the window, kept in the settings when it closes.
xdotool windowsize --sync "$main" 1200 860
poll 10 eval '[ "$(xdotool getwindowgeometry --shell "$main" | grep -E "^(WIDTH|HEIGHT)=" | tr "\n" " ")" = "WIDTH=1200 HEIGHT=860 " ]' ||
    fail "the window did not take the size 1200x860"
quit
[ -f "$settings" ] || fail "the settings file $settings was not written"
grep -qx '\[1\.4\.3\]' "$settings" || fail "no [1.4.3] group in the settings: $(cat "$settings")"
grep -qx 'Main%20Window%20Width=1200' "$settings" || fail "the width 1200 is not kept: $(cat "$settings")"
grep -qx 'Main%20Window%20Height=860' "$settings" || fail "the height 860 is not kept: $(cat "$settings")"

# --- Second run: the saved file from the command line. ---
start 2 "$saved"
poll 30 eval '[ "$(xdotool getwindowname "$main")" = "Hopscope - ${saved##*/}" ]' ||
    fail "with $saved the title is '$(xdotool getwindowname "$main")'"
no_message_box "opening $saved"
eval "$(xdotool getwindowgeometry --shell "$main")"
[ "${WIDTH}x$HEIGHT" = 1200x860 ] || fail "the second run's window is ${WIDTH}x$HEIGHT, not the kept 1200x860"
# The opened file's first trace is shown: the same route at the same place.
poll 10 same_route "$X" "$Y" || fail "after opening $saved the map shows $seen; the picture mode draws $want"
[ "$canvas" = "$first_canvas" ] || fail "the canvas moved from $first_canvas to $canvas in the window"

# A new trace is not in the file: quitting asks "Save trace(s)?" in a box titled Hopscope.
# Escape keeps the program; No ends it without writing.
file_before=$(cat "$saved")
trace_to "$destination"
# Start Trace stays greyed while the trace runs: its dialog comes once the trace has ended,
# and Escape closes it.
limit=$(($(date +%s) + 90))
until dialog=$(wait_window '^Trace Destination$' 1); do
    [ "$(date +%s)" -lt "$limit" ] || fail "Start Trace did not come back within 90 s (the trace never ended?)"
    no_message_box "during the second trace"
    keys "$main" ctrl+t
done
keys "$dialog" Escape
poll 20 eval '[ -z "$(visible "^Trace Destination$")" ]' || fail "Escape left the destination dialog open"
keys "$main" ctrl+q
box=$(wait_window '^Hopscope$' 20) || fail "Ctrl+Q with a trace not saved asked nothing"
keys "$box" Escape
poll 20 eval '[ -z "$(visible "^Hopscope$")" ]' || fail "Escape left the question open"
kill -0 "$program" 2>/dev/null || fail "Escape on the question ended the program"
keys "$main" ctrl+q
box=$(wait_window '^Hopscope$' 20) || fail "the second Ctrl+Q asked nothing"
keys "$box" n
ends_well
[ "$(cat "$saved")" = "$file_before" ] || fail "No to \"Save trace(s)?\" changed $saved"
echo "desktop $case_name: traced $destination (${#route[@]} hops), saved, quit, reopened on $DISPLAY with the route drawn as the picture mode draws it (canvas at +${first_canvas/ /,+}), traced again, quit through the question"
