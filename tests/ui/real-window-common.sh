# Shared by the scripts that drive the viewer's real window (the real-window tests
# here and bench/window/drop-stress): a scratch folder that is removed at exit with
# every process started into it, a virtual X screen, bounded waits, the viewer's
# start and a real XDND drag from DragSource. Sourced, not run; the script sets
# -euo pipefail itself.

# What the viewer said, when it said anything: a start that failed says why there.
fail() {
    echo "FAIL: $*" >&2
    if [ -s "${work:-}/vorlin.log" ]; then
        echo "the viewer's output:" >&2
        sed 's/^/    /' "$work/vorlin.log" >&2
    fi
    exit 1
}
skip() {
    echo "SKIPPED: $*" >&2
    exit 77
}

work=$(mktemp -d)
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# The programs are ended by a signal; a leak report at exit tells nothing here.
export ASAN_OPTIONS=detect_leaks=0
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# eventually TENTHS COMMAND...: runs the command every 50 ms until it succeeds, for
# TENTHS tenths of a second at most; fails when it never did.
eventually() {
    local tries=$(($1 * 2))
    shift
    for _ in $(seq "$tries"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}
# wait_for WHAT COMMAND...: the command succeeds within 20 s (a sanitized build on a
# busy machine starts slowly), or the script fails saying what it waited for.
wait_for() {
    local what=$1
    shift
    eventually 200 "$@" || fail "timed out waiting for $what"
}

# start_xvfb WIDTHxHEIGHT: a virtual X screen of that size, DISPLAY set to it.
# Skips the script when Xvfb is missing or cannot start.
start_xvfb() {
    command -v Xvfb >/dev/null || skip "Xvfb is not installed (Debian package xvfb): no X server to start"
    # Xvfb picks a free display number itself and writes it to the descriptor given.
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    local xvfb=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb" 2>/dev/null || break
        sleep 0.05
    done
    [ -s "$work/display" ] || skip "Xvfb could not start: $(tr '\n' ' ' <"$work/xvfb.log")"
    export DISPLAY=":$(tr -d '\n' <"$work/display")"
    export QT_QPA_PLATFORM=xcb
}

# start_accessibility_buses: a session bus of the script's own, DBUS_SESSION_BUS_ADDRESS
# set to it, and at-spi2-core's accessibility bus on it. The viewer and a screen
# reader find the accessibility bus through the session bus, and no desktop's bus
# is touched. Asking for the accessibility bus's address starts it
# (at-spi-bus-launcher, activated by the session bus). Skips the script when either
# cannot start.
start_accessibility_buses() {
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" >"$work/bus.log" 2>&1 &
    pids+=($!)
    eventually 100 test -s "$work/bus" || skip "the session bus could not start: $(tr '\n' ' ' <"$work/bus.log")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >"$work/a11y-bus" 2>&1 \
        || skip "the accessibility bus could not start (Debian package at-spi2-core): $(tr '\n' ' ' <"$work/a11y-bus")"
}

# The X11 window whose name is exactly $1 (xdotool's search ignores case).
window_named() {
    local id
    for id in $(xdotool search --name "^$1\$"); do
        [ "$(xdotool getwindowname "$id")" = "$1" ] && echo "$id" && return 0
    done
    return 1
}
title_is() {
    [ "$(xdotool getwindowname "$1")" = "$2" ]
}

# start_viewer VORLIN: starts the viewer on the X screen, its output in
# $work/vorlin.log; sets viewer (its process) and window (its X11 window).
start_viewer() {
    "$1" >"$work/vorlin.log" 2>&1 &
    pids+=($!)
    viewer=$!
    # The first start of a sanitized Qt program beside a full parallel test run (the
    # package test builds the whole project meanwhile) can take longer than the
    # rest. So it gets 60 s, not wait_for's 20; a viewer that stopped is no reason
    # to wait longer.
    eventually 600 viewer_shown_or_ended || true
    kill -0 "$viewer" 2>/dev/null || fail "the viewer ended before its window was shown"
    wait_for "the viewer's window" window_named Vorlin
    window=$(window_named Vorlin)
}
viewer_shown_or_ended() {
    window_named Vorlin || ! kill -0 "$viewer" 2>/dev/null
}

# start_drag_source DRAG_SOURCE FILE...: the drag source's window, offering the
# files in turn, one a drag; sets source_window. Its output (two lines a drag, see
# DragSource.cpp) is $work/source.log.
start_drag_source() {
    "$@" >"$work/source.log" 2>&1 &
    pids+=($!)
    wait_for "the drag source's window" window_named vorlin-test-drag-source
    source_window=$(window_named vorlin-test-drag-source)
    wait_for "the drag source's window to be mapped" xdotool search --onlyvisible --name '^vorlin-test-drag-source$'
    drags=0
}

# drag_onto_viewer: a real drag, as a hand makes it: press on the source, move over
# the viewer's pages in steps, and release there once the source has heard the
# viewer accept the drag, as a hand waits for the pointer to show it (20 s at most:
# a sanitized viewer on a busy machine answers slowly). Sets drag_result to what the source
# saw at the release ("copied" or "refused") and, after a copy, finish_result to
# the viewer's answer to the drop ("accepted" or "refused", or "none" when it gave
# none within 20 s). Returns 1 when the source said nothing within 20 s.
drag_onto_viewer() {
    local X Y WIDTH HEIGHT SCREEN from_x from_y to_x to_y step
    eval "$(xdotool getwindowgeometry --shell "$source_window")"
    from_x=$((X + WIDTH / 2)) from_y=$((Y + HEIGHT / 2))
    eval "$(xdotool getwindowgeometry --shell "$window")"
    to_x=$((X + WIDTH / 2)) to_y=$((Y + HEIGHT / 2))
    xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
    for step in 1 2 3 4 5 6; do
        xdotool mousemove --sync $((from_x + (to_x - from_x) * step / 6)) $((from_y + (to_y - from_y) * step / 6))
        sleep 0.05
    done
    drags=$((drags + 1))
    eventually 200 drag_is_accepted "$drags" || true
    xdotool mouseup 1
    drag_result= finish_result=
    eventually 200 grep -q "^drag $drags ended: " "$work/source.log" || return 1
    drag_result=$(sed -n "s/^drag $drags ended: //p" "$work/source.log")
    [ "$drag_result" = copied ] || return 0
    finish_result=none
    if eventually 200 grep -q "^drop $drags finished: " "$work/source.log"; then
        finish_result=$(sed -n "s/^drop $drags finished: //p" "$work/source.log")
    fi
}
drag_is_accepted() {
    [ "$(sed -n "s/^drag $1 action: //p" "$work/source.log" | tail -n 1)" = copy ]
}
# drop_onto_viewer: drag_onto_viewer, and the script fails unless the viewer took
# the drop.
drop_onto_viewer() {
    drag_onto_viewer || fail "the drag source never said how the drag ended"
    [ "$drag_result" = copied ] || fail "the viewer refused the drag: $(cat "$work/source.log")"
    [ "$finish_result" = accepted ] \
        || fail "the drag was copied, but the viewer's answer to the drop was \"$finish_result\": $(cat "$work/source.log")"
}
