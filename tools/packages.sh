# shellcheck shell=bash
# The Debian packages the scripts need, and ensure_packages to install the missing ones.
# Sourced by ./run, ./test and ./bench, which use the lists.
# shellcheck disable=SC2034

# Configuring and building the program (the linux preset without its tests, as ./run makes
# it): the compiler and CMake, Xlib and TurboJPEG, icotool, which draws the menu icons from the
# .ico at build time, libwayland with its scanner and the protocols it generates code from,
# Pango's headers for the error message on a Wayland desktop, and libdecor's for the window's
# frame on a compositor that draws none.
RUN_PACKAGES=(
    cmake make g++ pkg-config
    libx11-dev libturbojpeg0-dev icoutils
    libwayland-dev wayland-protocols libpango1.0-dev libdecor-0-dev
)

# Running the slideshow without a display: a private X server, the click, the captures and the
# contact sheet with its labels' font.
HEADLESS_PACKAGES=(xvfb xdotool imagemagick fonts-dejavu-core)

# The test kit that the tests and the benchmarks share: GoogleTest, the X extensions it uses
# (XTEST input, X-Resource figures, shared-memory captures), for its headless sway the JSON
# reader of sway's tree, for its headless Mutter and KWin GIO's D-Bus and PipeWire's client
# (Mutter's screen cast), and KWin's fake-input protocol.
KIT_PACKAGES=(
    libgtest-dev libxext-dev libxtst-dev libxres-dev nlohmann-json3-dev
    libglib2.0-dev libpipewire-0.3-dev plasma-wayland-protocols
)

# The desktops most people use, headless in the tests: GNOME's compositor with the D-Bus session,
# PipeWire and WirePlumber its screen cast needs, KWin with Plasma's frame (Breeze), and
# libdecor's plugin, which draws the program's frame where the compositor draws none.
DESKTOP_PACKAGES=(
    mutter dbus-daemon pipewire pipewire-bin wireplumber
    kwin-wayland kwin-style-breeze
    libdecor-0-plugin-1-cairo
)

# Building and running every test. Names that hold on every Debian release since 12: clang's
# runtime comes through libclang-rt-dev, which follows the release's clang (14 on Debian 12,
# 19 on Debian 13). xauth is only recommended by xvfb, and xvfb-run needs it. The benchmarks
# are built too (libbenchmark-dev), and one runs briefly. git lists the sources to check
# their formatting; mmdebstrap makes the fresh Debian roots that the tests run ./run in.
# Formatting is checked with one clang-format on every release (CLANG_FORMAT), since each
# version formats some code its own way: 19, which Debian 12 and 13 both offer.
CLANG_FORMAT=clang-format-19
TEST_PACKAGES=(
    "${RUN_PACKAGES[@]}"
    "${HEADLESS_PACKAGES[@]}"
    "${KIT_PACKAGES[@]}"
    "$CLANG_FORMAT" x11-utils xauth binutils libbenchmark-dev git mmdebstrap
    lintian desktop-file-utils dpkg-dev man-db
    googletest g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine64 wine32:i386
    clang libclang-rt-dev valgrind strace
    python3 python3-pil devscripts
    xss-lock x11-xserver-utils weston xwayland
    sway swayidle grim nlohmann-json3-dev appstream
    "${DESKTOP_PACKAGES[@]}"
)

# Running ./bench: the launcher on the test kit, the peers, the decoding benchmark library,
# the plot and the report, and the desktops it measures the Wayland program on.
BENCH_PACKAGES=(
    "${RUN_PACKAGES[@]}"
    "${KIT_PACKAGES[@]}"
    xvfb time feh nsxiv gnuplot-nox libbenchmark-dev python3
    sway xwayland grim
    "${DESKTOP_PACKAGES[@]}"
)

# Installs those of the given packages that are not installed yet, through sudo when not root.
# A package named with an architecture (wine32:i386) adds that architecture to dpkg first.
# Does nothing, not even apt-get update, when all are installed.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        if [[ $(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) != installed ]]; then
            missing+=("$package")
        fi
    done
    ((${#missing[@]} == 0)) && return 0

    local as_root=()
    ((EUID == 0)) || as_root=(sudo)
    local architecture
    for package in "${missing[@]}"; do
        [[ $package == *:* ]] || continue
        architecture=${package##*:}
        if [[ $architecture != "$(dpkg --print-architecture)" ]] &&
            ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
            echo "Adding the $architecture architecture to dpkg"
            "${as_root[@]}" dpkg --add-architecture "$architecture" || return 1
        fi
    done
    echo "Installing ${missing[*]}"
    "${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
}
