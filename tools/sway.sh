# shellcheck shell=bash
# start_sway, the private headless sway of ./bench. Sourced by it.

# start_sway DIR: starts a headless sway (pixman renderer, no input devices, one 1280x800
# output at scale 1) with XWayland (started at once), its runtime folder and home under DIR; as root, as the user
# nobody, since sway refuses root. Returns once it answers and XWayland runs. Sets sway_pid,
# sway_uid, xwayland_pid and xwayland_display, and sway_environment, the environment entries
# of a client of the session.
start_sway() {
    local dir=$1 tries socket='' ipc='' as_user=()
    sway_uid=$EUID
    if ((EUID == 0)); then
        sway_uid=$(id -u nobody)
        as_user=(setpriv "--reuid=$sway_uid" "--regid=$(id -g nobody)" --clear-groups)
        # XWayland's sockets go here; the system's start-up would have made it so.
        mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
    fi
    mkdir -p "$dir/home/.config/sway" "$dir/runtime"
    cat >"$dir/home/.config/sway/config" <<CONFIG
output HEADLESS-1 resolution 1280x800 scale 1
xwayland force
exec sh -c 'echo "\$DISPLAY" > $dir/runtime/xwayland-display'
CONFIG
    chmod 0711 "$dir"
    chmod 0700 "$dir/runtime"
    chown -R "$sway_uid" "$dir/home" "$dir/runtime"
    env -i PATH=/usr/bin:/bin HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" LANG=C.UTF-8 \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        "${as_user[@]}" sway >"$dir/sway.log" 2>&1 &
    # shellcheck disable=SC2034 # for the script that sourced this
    sway_pid=$!
    for ((tries = 0; tries < 100; tries++)); do
        socket=$(find "$dir/runtime" -maxdepth 1 -name 'wayland-[0-9]' -printf '%f\n' | head -n 1)
        ipc=$(find "$dir/runtime" -maxdepth 1 -name 'sway-ipc.*' | head -n 1)
        [[ -n $socket && -n $ipc && -s $dir/runtime/xwayland-display ]] && break
        sleep 0.1
    done
    if [[ -z $socket || -z $ipc || ! -s $dir/runtime/xwayland-display ]]; then
        echo "sway did not start:" >&2
        cat "$dir/sway.log" >&2
        return 1
    fi
    # shellcheck disable=SC2034
    xwayland_display=$(<"$dir/runtime/xwayland-display")
    # shellcheck disable=SC2034
    sway_environment=("XDG_RUNTIME_DIR=$dir/runtime" "WAYLAND_DISPLAY=$socket" "SWAYSOCK=$ipc")
    # Ours is the XWayland of our display: the same user may run other sways beside this one.
    local pid
    xwayland_pid=
    for ((tries = 0; tries < 100; tries++)); do
        for pid in $(pgrep -u "$sway_uid" -x Xwayland || true); do
            if tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF "$xwayland_display"; then
                xwayland_pid=$pid
                break 2
            fi
        done
        sleep 0.1
    done
    if [[ -z $xwayland_pid ]]; then
        echo "sway's XWayland on $xwayland_display was not found" >&2
        return 1
    fi
}
