#!/bin/sh
# Installs, from Debian's archive, everything the build, the demo and the tests
# need, and lets the kernel run arm64 programs through qemu-user-static (the
# arm64 roots and tests). Does nothing when all of it is already there.
set -eu

packages="
    build-essential cmake git
    libssl-dev libgtest-dev
    qtbase5-dev qtbase5-dev-tools qttranslations5-l10n fonts-dejavu-core
    xvfb xdotool imagemagick procps x11-xserver-utils x11-utils at-spi2-core python3-pyatspi
    clang libclang-rt-14-dev clang-format clang-tidy cppcheck gcovr
    hyperfine time libx11-dev libseccomp-dev strace xfsprogs
    util-linux passwd coreutils libtdb1 iproute2 eatmydata dbus-x11 minisign
    debootstrap debian-archive-keyring binutils lintian qemu-user-static binfmt-support
    pkexec polkitd dbus libglib2.0-bin perl
    ansible ansible-lint dpkg-dev shellcheck
"

missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

# arm64 programs run through qemu-user-static once the kernel knows its
# interpreter (binfmt_misc, with the interpreter opened at registration, so
# that it serves chroots too); a container may start without the entry.
binfmt=/proc/sys/fs/binfmt_misc
arm64_runs() { [ -e "$binfmt/qemu-aarch64" ] && [ "$(head -n 1 "$binfmt/qemu-aarch64")" = enabled ]; }
[ -n "$missing" ] || ! arm64_runs || exit 0

if [ "$(id -u)" != 0 ]; then
    echo "install-deps.sh: missing packages:$missing (run as root to install them)" >&2
    exit 1
fi
if [ -n "$missing" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    # shellcheck disable=SC2086
    apt-get install -y --no-install-recommends $missing
fi
if ! arm64_runs; then
    [ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
    update-binfmts --enable qemu-aarch64
    arm64_runs || { echo "install-deps.sh: the kernel does not run arm64 programs through qemu-aarch64" >&2; exit 1; }
fi
