#!/bin/bash
# End-to-end tests of the Windows program under Wine: the real slideshow.exe on a private
# Xvfb screen, clicked with xdotool (XTest) and checked by capturing the screen.
#
# Usage: wine_e2e.sh first_picture|arguments|second_instance|clicks|close_request|start_storm
# CTest sets WINE, WINESERVER, WINEPREFIX (a throwaway prefix), SLIDESHOW_EXE, CLOSE_WINDOW
# (a program that posts WM_CLOSE to the slideshow), SCREEN_CHECK and PICTURE1 (picture 1's
# JPEG file).
set -euo pipefail

# The window's client area and picture 1's place in it, in pixels at the screen's 96 dpi.
readonly client_x=104 client_y=40 client_width=863 client_height=693
readonly picture1_x=0 picture1_y=84
# A client point on picture 1 that picture 2 covers as well, so a click there lands on the
# visible picture even if the switch to picture 2 (8 s after start) has just happened.
readonly picture_point_x=170 picture_point_y=220
# A client point that no picture ever covers.
readonly background_x=855 background_y=685
# WIC and libjpeg-turbo may round a few levels apart.
readonly tolerance=8

work=$(mktemp -d)
xvfb_pid=""
started=()   # every slideshow process this script started
last_pid=""

log() { printf '%s %s\n' "$(date +%T.%3N)" "$*"; }
fail() {
    log "FAIL: $*"
    for file in "$work"/slideshow-*.log; do
        [ -s "$file" ] && { echo "--- $file"; cat "$file"; }
    done
    exit 1
}

cleanup() {
    local pid
    for pid in "${started[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    # The prefix's Wine server ends a moment after its last program; let it, before its
    # display goes away.
    timeout 30 "$WINESERVER" --wait 2>/dev/null || "$WINESERVER" --kill 2>/dev/null || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

start_xvfb() {
    # With -displayfd the server takes a free display and writes its number once it is ready.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp -wr \
        3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    local tries
    for tries in $(seq 100); do
        [ "$(wc -l <"$work/display")" -ge 1 ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb ended: $(cat "$work/xvfb.log")"
        sleep 0.1
    done
    [ "$(wc -l <"$work/display")" -ge 1 ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$work/display")"
    log "Xvfb on $DISPLAY"
}

# Starts slideshow.exe with the given arguments; its process id goes to last_pid.
start_slideshow() {
    local log_file="$work/slideshow-${#started[@]}.log"
    "$WINE" "$SLIDESHOW_EXE" "$@" >"$log_file" 2>&1 &
    last_pid=$!
    started+=("$last_pid")
    log "started slideshow.exe $* as process $last_pid"
}

# Waits until the program's window is on screen and checks that it is the client area,
# where the program put it.
wait_for_window() {
    local window geometry
    window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Slideshow$' | head -n 1) ||
        fail "no Slideshow window within 60 s"
    geometry=$(xwininfo -id "$window" |
        awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
             /Width:/ {w=$2} /Height:/ {h=$2} END {print x "," y "," w "," h}')
    log "window $window at $geometry"
    [ "$geometry" = "$client_x,$client_y,$client_width,$client_height" ] ||
        fail "the window is at $geometry, not $client_x,$client_y,$client_width,$client_height"
}

expect_picture1() {
    "$SCREEN_CHECK" --client "$client_x,$client_y,$client_width,$client_height" \
        --picture "$PICTURE1" --at "$picture1_x,$picture1_y" --tolerance "$tolerance" \
        --within-ms 5000 --save "$work/screen.ppm" || fail "picture 1 is not shown as expected"
}

# The server takes the XTest motion and button events in order, so no --sync is needed (with
# it, xdotool waits long when the pointer is already there).
click_client() {
    xdotool mousemove $((client_x + $1)) $((client_y + $2)) click 1
    log "clicked client point $1,$2"
}

# Waits up to $2 seconds for process $1 to end, and checks that it ended with status 0.
expect_exit_0() {
    local pid=$1 seconds=$2 status=0 tries
    for tries in $(seq $((seconds * 10))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "process $pid still runs after $seconds s"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "process $pid ended with status $status"
    log "process $pid ended with status 0"
}

expect_running() {
    kill -0 "$1" 2>/dev/null || fail "process $1 has ended"
}

window_count() {
    xdotool search --onlyvisible --name '^Slideshow$' 2>/dev/null | wc -l
}

# The window shows picture 1 at its place on black, right after start.
test_first_picture() {
    start_slideshow /s
    wait_for_window
    expect_picture1
}

# Whatever the command line, the program runs the same slideshow.
test_arguments() {
    local arguments
    for arguments in "/s" "/p 1234" "/c" "/c:5678" "/a" "" "--anything at all"; do
        log "arguments: '$arguments'"
        # shellcheck disable=SC2086 # each word is one argument
        start_slideshow $arguments
        wait_for_window
        expect_picture1
        click_client "$background_x" "$background_y"
        expect_exit_0 "$last_pid" 20
    done
}

# A second start ends at once, with status 0, while the first keeps running.
test_second_instance() {
    start_slideshow /s
    local first=$last_pid
    wait_for_window
    local begun=$SECONDS
    start_slideshow /s
    expect_exit_0 "$last_pid" 30
    log "the second start ended after about $((SECONDS - begun)) s"
    expect_running "$first"
    [ "$(window_count)" -eq 1 ] || fail "$(window_count) Slideshow windows, not 1"
    expect_picture1
}

# A click on the picture leaves the program running; a click on the background ends it.
test_clicks() {
    start_slideshow /s
    local pid=$last_pid
    wait_for_window
    expect_picture1
    click_client "$picture_point_x" "$picture_point_y"
    sleep 2
    expect_running "$pid"
    [ "$(window_count)" -eq 1 ] || fail "the window is gone after a click on the picture"
    click_client "$background_x" "$background_y"
    expect_exit_0 "$pid" 20
    [ "$(window_count)" -eq 0 ] || fail "the window is still there"
}

# WM_CLOSE, as Windows sends when the user closes the window, ends it as a click does.
test_close_request() {
    start_slideshow /s
    local pid=$last_pid
    wait_for_window
    expect_picture1
    "$WINE" "$CLOSE_WINDOW" || fail "no Slideshow window to post WM_CLOSE to"
    log "posted WM_CLOSE"
    expect_exit_0 "$pid" 20
    [ "$(window_count)" -eq 0 ] || fail "the window is still there"
}

# Twenty starts at once: one window ever, the other nineteen end with status 0. Wine takes
# seconds to start a program, so the bound is a minute, not the second it is on Linux.
test_start_storm() {
    local storm=20 i pid most=0 count ended=0 survivor=""
    for i in $(seq "$storm"); do
        start_slideshow /s
    done
    local begun=$SECONDS
    while ((SECONDS - begun < 60)); do
        count=$(window_count) || true # xdotool fails when it finds none
        ((count > most)) && most=$count
        ended=0
        for pid in "${started[@]}"; do
            kill -0 "$pid" 2>/dev/null || ended=$((ended + 1))
        done
        ((ended == storm - 1 && count == 1)) && break
        sleep 0.2
    done
    log "$ended of $storm starts ended after about $((SECONDS - begun)) s; at most $most window(s)"
    ((most <= 1)) || fail "$most Slideshow windows at once"
    for pid in "${started[@]}"; do
        if kill -0 "$pid" 2>/dev/null; then
            [ -z "$survivor" ] || fail "more than one start still runs"
            survivor=$pid
        else
            expect_exit_0 "$pid" 1
        fi
    done
    [ -n "$survivor" ] || fail "every start ended"
    wait_for_window
    expect_picture1
    click_client "$background_x" "$background_y"
    expect_exit_0 "$survivor" 20
}

case "${1:-}" in
first_picture | arguments | second_instance | clicks | close_request | start_storm) ;;
*)
    echo "usage: $0 first_picture|arguments|second_instance|clicks|close_request|start_storm" >&2
    exit 2
    ;;
esac
start_xvfb
"test_$1"
log "PASS"
