# shellcheck shell=bash
# ensure_i386_runs: makes Wine's 32-bit loader runnable on a kernel that refuses 32-bit x86
# code, by registering qemu-i386 with the kernel's binfmt_misc, so that every i386 program
# (the loader, and each 32-bit process Wine starts) runs emulated. Sourced by ./test.
#
# Where the kernel runs i386 code itself nothing is done. qemu-i386 must be version 10 or later:
# older ones ignore MAP_FIXED_NOREPLACE, which Wine reserves its address space with, and take
# about a minute of CPU for each process start. Debian 12's own is 7.2; Debian 13's is 10. Where
# the system's sources offer none new enough, the one package qemu-user is fetched from the
# release's backports suite (Debian's own, signed by the same archive keys) without adding that
# suite to the system's sources, and installed with apt, so that `apt remove qemu-user` takes it
# away again. The registration lasts until the next reboot.

readonly I386_QEMU_MINIMUM_MAJOR=10
readonly I386_BINFMT=/proc/sys/fs/binfmt_misc
readonly I386_ENTRY=$I386_BINFMT/qemu-i386
# The registration that the package ships, for the kernel's binfmt_misc.
readonly I386_QEMU_BINFMT_CONF=/usr/share/qemu/binfmt.d/qemu-i386.conf

# The major version of the qemu-i386 at $1, or nothing when it does not run.
i386_qemu_major() {
    local version
    version=$("$1" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9]*\)\..*/\1/p')
    printf '%s' "$version"
}

# The interpreter of the registered qemu-i386 entry, when it is enabled.
i386_registered_interpreter() {
    [[ -r $I386_ENTRY ]] && grep -qx enabled "$I386_ENTRY" &&
        sed -n 's/^interpreter //p' "$I386_ENTRY"
}

# Whether the kernel runs the i386 program $1, natively or through a registered emulator.
i386_program_runs() {
    "$1" --version >/dev/null 2>&1
}

# Installs qemu-user from the system's sources when they offer version 10 or later, and
# otherwise from the release's backports suite, fetched alone.
i386_install_qemu() {
    local as_root=("$@") candidate codename work uri
    candidate=$(apt-cache policy qemu-user 2>/dev/null | sed -n 's/^ *Candidate: \(1:\)\{0,1\}\([0-9]*\)\..*/\2/p')
    if [[ -n $candidate ]] && ((candidate >= I386_QEMU_MINIMUM_MAJOR)); then
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 \
            install -y --no-install-recommends qemu-user >/dev/null
        return
    fi
    codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
    [[ -n $codename ]] || { echo "i386 emulation: no release codename in /etc/os-release" >&2; return 1; }
    work=$(mktemp -d)
    chmod 755 "$work"
    mkdir -p "$work/lists/partial"
    # The same mirrors as the system's own sources for the release, with its backports suite.
    while read -r uri; do
        printf 'deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s-backports main\n' \
            "$uri" "$codename"
    done < <(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' | awk -v suite="$codename" \
        '$2 == suite { print $1 }' | sort -u) >"$work/sources.list"
    local apt_options=(-q -o "Dir::Etc::SourceList=$work/sources.list"
        -o Dir::Etc::SourceParts=/dev/null -o "Dir::State::Lists=$work/lists")
    if [[ -s $work/sources.list ]] &&
        "${as_root[@]}" apt-get "${apt_options[@]}" update >/dev/null &&
        (cd "$work" && "${as_root[@]}" apt-get "${apt_options[@]}" download qemu-user >/dev/null 2>&1); then
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q -o DPkg::Lock::Timeout=600 \
            install -y --no-install-recommends "$work"/qemu-user_*.deb >/dev/null
    else
        echo "i386 emulation: qemu-user could not be fetched from $codename-backports" >&2
        false
    fi
    local status=$?
    "${as_root[@]}" rm -rf "$work"
    return $status
}

# Makes the i386 program $1 (Wine's 32-bit loader) runnable, if it can be done. Silent when
# nothing needs doing; one line when it did something; a line on standard error saying why when
# it cannot be done, after which the 32-bit tests skip with their own reason. Never fails ./test.
ensure_i386_runs() {
    local loader=$1 interpreter major
    [[ -x $loader ]] || return 0
    interpreter=$(i386_registered_interpreter)
    if [[ -n $interpreter ]]; then
        # The registered name (…-binfmt-P) runs only through binfmt_misc; ask the file it links to.
        # In a chroot the entry can be the machine's, its file out of sight: the loader's running
        # then is enough.
        major=$(i386_qemu_major "$(readlink -f "$interpreter")")
        if { [[ ! -e $interpreter ]] || { [[ -n $major ]] && ((major >= I386_QEMU_MINIMUM_MAJOR)); }; } &&
            i386_program_runs "$loader"; then
            return 0
        fi
    elif i386_program_runs "$loader"; then
        return 0 # the kernel runs it itself
    fi

    local as_root=()
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null; then
            echo "i386 emulation: not root and no sudo: the 32-bit Windows tests will skip" >&2
            return 0
        fi
        as_root=(sudo)
    fi
    local qemu=/usr/bin/qemu-i386 installed=
    major=$(i386_qemu_major "$qemu")
    if [[ -z $major ]] || ((major < I386_QEMU_MINIMUM_MAJOR)); then
        i386_install_qemu "${as_root[@]}" || return 0
        major=$(i386_qemu_major "$qemu")
        installed="Installed qemu-user $major and r"
    fi
    if [[ ! -r $I386_QEMU_BINFMT_CONF ]]; then
        echo "i386 emulation: $I386_QEMU_BINFMT_CONF is missing" >&2
        return 0
    fi
    if ! mountpoint -q "$I386_BINFMT" &&
        ! "${as_root[@]}" mount -t binfmt_misc binfmt_misc "$I386_BINFMT"; then
        echo "i386 emulation: binfmt_misc cannot be mounted: the 32-bit Windows tests will skip" >&2
        return 0
    fi
    # An old or disabled entry of the same name gives way to the new one.
    if [[ -e $I386_ENTRY ]]; then
        echo -1 | "${as_root[@]}" tee "$I386_ENTRY" >/dev/null || return 0
    fi
    if ! "${as_root[@]}" tee "$I386_BINFMT/register" <"$I386_QEMU_BINFMT_CONF" >/dev/null; then
        echo "i386 emulation: binfmt_misc refused the qemu-i386 entry" >&2
        return 0
    fi
    if ! i386_program_runs "$loader"; then
        echo "i386 emulation: $loader still does not run under qemu-i386 $major" >&2
        return 0
    fi
    echo "${installed:-R}egistered qemu-i386 with binfmt_misc: this kernel runs no 32-bit x86 code itself"
}
