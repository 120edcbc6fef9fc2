#!/bin/sh
# Prints the path of a minimal Debian root directory (debootstrap's minbase
# variant from Debian's archive) of SUITE with PACKAGES added. It is made the
# first time and then reused; it is made anew when the package list or this
# script changes, and the older root of the same NAME and SUITE is removed.
# The .deb files of the PACKAGES named stay in its /var/cache/apt/archives, so
# that tests can serve them from a local repository without a network.
#
# usage: debian-root.sh [--arch ARCH] NAME SUITE [PACKAGE...]
#   ARCH   Debian architecture of the root (default: this machine's); a foreign
#          one is made under qemu-user-static, whose binfmt entries run its programs
#   NAME   what the root is for (build, target, ...), part of its directory name
#   PACKAGE:ARCH  a package of another architecture (a cross build's libraries),
#          installed with apt-get once the root stands
# Roots live in $INSTALLER_ROOTS (default /var/cache/morrowlin-tesserak/roots);
# the archive is $DEBIAN_MIRROR (default http://deb.debian.org/debian).
# Progress goes to standard error. Must run as root.
set -eu

if [ $# -lt 2 ] || [ "$1" = --help ]; then
    # The comment block above, up to the first line of code.
    sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"
    [ "${1:-}" = --help ]
    exit
fi
arch=$(dpkg --print-architecture)
if [ "$1" = --arch ]; then
    arch=$2
    shift 2
fi
name=$1 suite=$2
shift 2
cache=${INSTALLER_ROOTS:-/var/cache/morrowlin-tesserak/roots}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

packages=$(printf '%s\n' "$@" | grep -v : | sort -u | tr '\n' ',' | sed 's/^,//; s/,$//') || true
foreign=$(printf '%s\n' "$@" | grep : | sort -u | tr '\n' ' ') || true
key=$( (printf '%s %s %s %s %s\n' "$arch" "$suite" "$packages" "$foreign" "$mirror"; cat "$0") | sha256sum | cut -c 1-12)
root="$cache/$name-$suite-$key"

mkdir -p "$cache"
# One maker at a time; a second caller waits and then finds the root made.
exec 9>"$cache/.$name-$suite.lock"
flock 9

if [ ! -e "$root/.complete" ]; then
    for old in "$cache/$name-$suite-"*; do
        [ -e "$old" ] && rm -rf "$old"
    done
    log="$root.log"
    echo "debian-root.sh: making $root (debootstrap $arch $suite${packages:+ with $packages}); log in $log" >&2
    started=$(date +%s)
    if ! debootstrap --arch="$arch" --variant=minbase --components=main ${packages:+--include="$packages"} \
        "$suite" "$root.partial" "$mirror" >"$log" 2>&1; then
        tail -n 20 "$log" >&2
        rm -rf "$root.partial"
        echo "debian-root.sh: debootstrap of $suite failed" >&2
        exit 1
    fi
    if [ -n "$foreign" ]; then
        for architecture in $(printf '%s' "$foreign" | tr ' ' '\n' | sed 's/.*://' | sort -u); do
            chroot "$root.partial" dpkg --add-architecture "$architecture"
        done
        # shellcheck disable=SC2086 # the packages are words
        if ! chroot "$root.partial" sh -c 'apt-get -q update && DEBIAN_FRONTEND=noninteractive \
                apt-get install -q -y --no-install-recommends "$@"' apt $foreign >>"$log" 2>&1; then
            tail -n 20 "$log" >&2
            rm -rf "$root.partial"
            echo "debian-root.sh: installing $foreign in $suite failed" >&2
            exit 1
        fi
        rm -rf "$root.partial"/var/lib/apt/lists/*_Packages
    fi
    for deb in "$root.partial"/var/cache/apt/archives/*.deb; do
        package=$(basename "$deb")
        case " $* " in *" ${package%%_*} "*) ;; *) rm -f "$deb" ;; esac
    done
    rm -f "$root.partial"/var/cache/apt/*.bin
    mv "$root.partial" "$root"
    touch "$root/.complete"
    echo "debian-root.sh: $root made in $(($(date +%s) - started)) s" >&2
fi
printf '%s\n' "$root"
