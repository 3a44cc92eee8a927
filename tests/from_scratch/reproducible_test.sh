#!/usr/bin/env bash
# Builds the shipped files of this checkout's commit twice, one build after the other, each in
# a fresh clone in a folder of another name, the second in a time zone 14 hours east of UTC,
# and compares them byte for byte: the Linux program, the Debian package, and the Windows
# release bundle (slideshow.exe, slideshow.scr and the zip). On a difference it names the file
# and shows the first differing bytes, and diffoscope's report where diffoscope is installed.
# Prints every file's SHA-256.
#
#   reproducible_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$1
work=$2
commit=$(git -C "$source_dir" rev-parse HEAD) || exit 1

# The files a release ships, relative to a clone.
shipped=(
    build/linux/slideshow
    "build/linux/slideshow_*_$(dpkg --print-architecture).deb"
    build/windows-x86/bundle/slideshow.exe
    build/windows-x86/bundle/slideshow.scr
    "build/windows-x86/slideshow-*-win32.zip"
)

# Clones the commit into $1 and builds the Linux release, its package and the Windows bundle
# there, without the tests. The time of the files comes from the commit alone: the build sees
# no SOURCE_DATE_EPOCH of its caller.
build_tree() {
    local clone=$1
    rm -rf "$clone"
    mkdir -p "$(dirname "$clone")"
    git clone --quiet --no-checkout "$source_dir" "$clone" || return 1
    git -C "$clone" checkout --quiet --detach "$commit" || return 1
    (
        cd "$clone" || exit 1
        unset SOURCE_DATE_EPOCH
        cmake --preset linux -DBUILD_TESTING=OFF >/dev/null &&
            cmake --build --preset linux -j2 --target slideshow >/dev/null &&
            cmake --build --preset linux --target package >/dev/null &&
            cmake --preset windows-x86 -DBUILD_TESTING=OFF >/dev/null &&
            cmake --build --preset windows-x86 -j2 >/dev/null
    )
}

# Shows where two files first differ: the offset and sixteen bytes of each from there.
show_first_difference() {
    local first=$1 second=$2 offset
    offset=$(cmp "$first" "$second" | sed -n 's/.* differ: byte \([0-9]*\),.*/\1/p')
    if [[ -z $offset ]]; then
        echo "  one file ends where the other goes on"
        return
    fi
    offset=$((offset - 1))
    printf '  first difference at byte %d (0x%x):\n' "$offset" "$offset"
    printf '    first:  %s\n' "$(od -A n -t x1 -j "$offset" -N 16 "$first")"
    printf '    second: %s\n' "$(od -A n -t x1 -j "$offset" -N 16 "$second")"
}

started=$SECONDS
echo "Building $commit in $work/first/slideshow"
build_tree "$work/first/slideshow" || { echo "FAILED: the first build" >&2; exit 1; }
echo "Building it again in $work/second-build/src, fourteen hours east of UTC"
TZ=KIR-14 build_tree "$work/second-build/src" ||
    { echo "FAILED: the second build" >&2; exit 1; }
echo "Both built in $((SECONDS - started)) s"

failures=0
for pattern in "${shipped[@]}"; do
    # shellcheck disable=SC2206 # the patterns name one file each
    first=($work/first/slideshow/$pattern)
    # shellcheck disable=SC2206
    second=($work/second-build/src/$pattern)
    name=${pattern##*/}
    if [[ ! -f ${first[0]} || ! -f ${second[0]} ]]; then
        echo "FAILED: $name was not built in both trees" >&2
        failures=$((failures + 1))
        continue
    fi
    name=${first[0]##*/}
    if cmp -s "${first[0]}" "${second[0]}"; then
        printf '%s  %s\n' "$(sha256sum <"${first[0]}" | cut -d' ' -f1)" "$name"
        continue
    fi
    failures=$((failures + 1))
    echo "FAILED: $name differs between the two builds" >&2
    printf '  %s  first\n  %s  second\n' "$(sha256sum <"${first[0]}" | cut -d' ' -f1)" \
        "$(sha256sum <"${second[0]}" | cut -d' ' -f1)"
    show_first_difference "${first[0]}" "${second[0]}"
    if command -v diffoscope >/dev/null; then
        diffoscope --text - "${first[0]}" "${second[0]}" | head -n 80
    fi
done

((failures == 0)) && echo "The shipped files of both builds are the same, byte for byte"
((failures == 0))
