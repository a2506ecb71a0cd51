#!/usr/bin/env bash
# Runs a command against a virtual X display of its own: starts Xvfb on the first free display
# from :90 up, runs COMMAND with DISPLAY set, QT_QPA_PLATFORM=xcb and no session bus, and
# stops the server however the command ends. The command's exit status is the script's.
# Without Xvfb the script exits 77 (the test suite's "skipped"), except under CI=true, where
# a missing server is an error.
# Usage: with_xvfb.sh COMMAND [ARGUMENT...]
set -euo pipefail

if ! command -v Xvfb >/dev/null; then
    echo "with_xvfb: Xvfb is not installed (package xvfb)" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

work=$(mktemp -d)
server=
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb writes the display number it took to the descriptor given with -displayfd once it
# listens; a number another server holds makes it exit, and the next one is tried.
for display in $(seq 90 160); do
    [ -e "/tmp/.X$display-lock" ] || [ -e "/tmp/.X11-unix/X$display" ] && continue
    Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp -displayfd 3 3>"$work/display" 2>"$work/xvfb.log" &
    server=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
    done
    if [ -s "$work/display" ] && kill -0 "$server" 2>/dev/null; then
        export DISPLAY=":$(tr -d '\n' <"$work/display")"
        break
    fi
    # A server still starting after five seconds is given up too, not waited for.
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
done
if [ -z "$server" ]; then
    echo "with_xvfb: no virtual display could be started" >&2
    cat "$work/xvfb.log" >&2 || true
    exit 1
fi

export QT_QPA_PLATFORM=xcb
# No session bus on a display of our own: Qt's X11 platform would look for one, and the
# buffer libdbus keeps after a failed look-up is reported as a leak under AddressSanitizer.
export DBUS_SESSION_BUS_ADDRESS=disabled:
status=0
"$@" || status=$?
exit "$status"
