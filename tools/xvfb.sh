# shellcheck shell=bash
# start_xvfb, the private virtual X server of ./run and ./bench. Sourced by both.

# start_xvfb [Xvfb option...]: starts Xvfb on a free display with a 1280x800 screen at 96 dpi,
# black, reachable only through its local socket, with the options given added; returns once
# it takes connections. Sets xvfb_pid, for the caller to end it, and exports DISPLAY.
start_xvfb() {
    local display_file number='' tries
    display_file=$(mktemp)
    # Xvfb picks a free display number and writes it, with a newline, once it takes
    # connections.
    Xvfb -displayfd 3 -screen 0 1280x800x24 -dpi 96 -nolisten tcp -br "$@" 3>"$display_file" \
        >/dev/null 2>&1 &
    # shellcheck disable=SC2034 # for the script that sourced this
    xvfb_pid=$!
    for ((tries = 0; tries < 100; tries++)); do
        read -r number <"$display_file" && break
        sleep 0.1
    done
    rm -f "$display_file"
    if [[ -z $number ]]; then
        echo "Xvfb did not start" >&2
        return 1
    fi
    export DISPLAY=:$number
}
