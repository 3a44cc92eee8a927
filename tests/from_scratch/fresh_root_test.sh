#!/usr/bin/env bash
# Runs one of the README's commands as a new user would on a freshly installed Debian: in a
# minimal root of the release (mmdebstrap's minbase: bash and apt, nothing else), in a fresh
# clone of this checkout's commit, as root in a chroot with /proc, /sys and /dev, no display,
# and nothing from this machine's installed packages.
#
#   fresh_root_test.sh SOURCE_DIR WORK_DIR RELEASE run
#       ./run, and what it promises there: status 0, sixteen captures, the contact sheet
#   fresh_root_test.sh SOURCE_DIR WORK_DIR RELEASE test [ARGUMENT...]
#       ./test ARGUMENT..., which must pass
#
# The release's root is made once and kept as WORK_DIR/RELEASE.tar; each run unpacks it anew
# and removes it afterwards. The packages apt downloads in a run are kept in WORK_DIR (one
# folder for each release and command) and lent to the next run's apt, so that only the first
# run downloads them. The Debian archive is the one this machine's apt sources name.
#
# The mounts live in a mount namespace of their own, and every process of the run in a PID
# namespace of its own: when the run ends, or is killed, its processes end and its mounts go.
# Exits 77 (skipped) with the reason where no root can be made here: not root and no sudo, no
# mount namespace, no Debian archive in the apt sources, or the archive out of reach.
set -uo pipefail
readonly skipped=77

if (($# < 4)) || [[ $4 != run && $4 != test ]]; then
    echo "usage: fresh_root_test.sh SOURCE_DIR WORK_DIR RELEASE run|test [ARGUMENT...]" >&2
    exit 2
fi
if ((EUID != 0)); then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        exec sudo -n -- "$0" "$@"
    fi
    echo "SKIPPED: a fresh root needs root, and sudo cannot be used here without a password"
    exit "$skipped"
fi
source_dir=$(realpath "$1")
work=$(realpath -m "$2")
release=$3
command=$4
shift 4
arguments=("$@")
name=$release-$command
tarball=$work/$release.tar
root=$work/$name-root
archives=$work/$name-archives

for tool in mmdebstrap unshare chroot git flock; do
    command -v "$tool" >/dev/null || { echo "FAILED: $tool is not installed" >&2; exit 1; }
done
if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIPPED: no mount namespace can be made here (unshare --mount failed)"
    exit "$skipped"
fi

# The archive and its security suite, as this machine's apt sources name them for its own
# release; the same archive serves every release.
# shellcheck disable=SC1091
codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
# shellcheck disable=SC2016 # apt's own placeholders
mapfile -t targets < <(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' 2>/dev/null | sort -u)
archive=$(printf '%s\n' "${targets[@]}" | awk -v suite="$codename" '$1 == suite { print $2; exit }')
security=$(printf '%s\n' "${targets[@]}" |
    awk -v suite="$codename-security" '$1 == suite { print $2; exit }')
if [[ -z $codename || -z $archive ]]; then
    echo "SKIPPED: this machine's apt sources name no Debian archive for its release ($codename)"
    exit "$skipped"
fi
# Whether the archive answers at all, within 10 s: without it no root can be made.
if [[ $archive =~ ^(https?)://([^/:]+)(:([0-9]+))? ]]; then
    host=${BASH_REMATCH[2]}
    port=${BASH_REMATCH[4]:-$([[ ${BASH_REMATCH[1]} == https ]] && echo 443 || echo 80)}
    # shellcheck disable=SC2016 # expanded by that shell
    if ! timeout 10 bash -c 'exec 3<>"/dev/tcp/$1/$2"' _ "$host" "$port" 2>/dev/null; then
        echo "SKIPPED: the Debian archive $archive cannot be reached from here"
        exit "$skipped"
    fi
fi

mkdir -p "$work" "$archives"
started=$SECONDS
seconds_since() { echo "$((SECONDS - $1)) s"; }

# The release's minimal root, made once; two cases of one release wait for each other here.
exec 9>"$work/$release.lock"
flock 9
if [[ ! -s $tarball ]]; then
    echo "Making a minimal Debian $release root from $archive"
    sources=("deb $archive $release main" "deb $archive $release-updates main")
    [[ -z $security ]] || sources+=("deb $security $release-security main")
    if ! mmdebstrap --quiet --variant=minbase "$release" "$work/$release.new.tar" "${sources[@]}"; then
        rm -f "$work/$release.new.tar"
        echo "FAILED: mmdebstrap could not make the $release root" >&2
        exit 1
    fi
    mv "$work/$release.new.tar" "$tarball"
    echo "Made $tarball in $(seconds_since "$started")"
fi
flock -u 9

# Removes the unpacked root. Nothing is mounted in it out here (its mounts lived in the run's
# namespace), and rm stays on this file system whatever happens.
remove_root() {
    [[ -e $root ]] || return 0
    rm -rf --one-file-system "$root"
}
remove_root || { echo "FAILED: the previous run's root $root cannot be removed" >&2; exit 1; }

unpacked=$SECONDS
mkdir -p "$root"
tar -xf "$tarball" -C "$root" --numeric-owner || { echo "FAILED: unpacking $tarball" >&2; exit 1; }
if ! git clone --quiet --no-checkout "$source_dir" "$root/root/project" ||
    ! git -C "$root/root/project" checkout --quiet --detach "$(git -C "$source_dir" rev-parse HEAD)"; then
    echo "FAILED: cloning $source_dir" >&2
    exit 1
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
echo "Debian $release root unpacked in $(seconds_since "$unpacked"), with a clone of" \
    "$(git -C "$root/root/project" rev-parse --short HEAD) in /root/project"

if [[ $command == run ]]; then
    # run.headless's own checks, on what ./run leaves in the clone.
    inner=(bash tests/run/run_headless_test.sh /root/project)
else
    inner=(./test "${arguments[@]}")
fi

# In the run's own namespaces: the mounts a booted machine has, then the command in the chroot.
# Its process is the PID namespace's first: when it ends, every process left in there ends.
# Each line it writes comes with the seconds since the root was unpacked.
# shellcheck disable=SC2016 # expanded by the inner shell
unshare --mount --propagation private --pid --fork --kill-child -- bash -c '
    root=$1
    archives=$2
    shift 2
    unmount() {
        kill -KILL -1 2>/dev/null
        umount "$root/var/cache/apt/archives" "$root/tmp" "$root/dev/shm" 2>/dev/null
        umount -R "$root/dev" 2>/dev/null
        umount "$root/proc/sys/fs/binfmt_misc" 2>/dev/null
        umount "$root/sys" "$root/proc" 2>/dev/null
        true
    }
    trap unmount EXIT
    mount -t proc proc "$root/proc" &&
        mount -t sysfs sysfs "$root/sys" &&
        mount --rbind /dev "$root/dev" &&
        mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm" &&
        mount -t tmpfs -o mode=1777 tmpfs "$root/tmp" &&
        mount --bind "$archives" "$root/var/cache/apt/archives" || exit 1
    # binfmt_misc, where a booted machine says how the kernel runs what it cannot run itself
    # (the 32-bit Wine loader, emulated here): this machine'"'"'s, read-only, so that nothing in the
    # root changes what the machine runs.
    if mountpoint -q /proc/sys/fs/binfmt_misc; then
        mount --bind /proc/sys/fs/binfmt_misc "$root/proc/sys/fs/binfmt_misc" &&
            mount -o remount,bind,ro "$root/proc/sys/fs/binfmt_misc" || exit 1
    fi
    chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        bash -c "cd /root/project && exec \"\$@\"" bash "$@"
' fresh-root "$root" "$archives" "${inner[@]}" 2>&1 |
    while IFS= read -r line; do printf '[%4d s] %s\n' "$((SECONDS - unpacked))" "$line"; done
status=${PIPESTATUS[0]}

echo "Debian $release: ${inner[*]} ended with status $status after $(seconds_since "$unpacked")" \
    "(all told $(seconds_since "$started"))"
# A failed run's root stays for a look, until the next run.
if ((status == 0)); then
    remove_root
else
    echo "The root stays in $root until the next run"
fi
exit "$status"
