#!/bin/bash
# Prints the root directory of one system of the fleet: Debian SUITE (minbase)
# with the X client libraries, fonts and glib that Debian's GNOME desktop
# installs and no Qt at all, an X server, xdotool, libtdb1, and Python,
# Debian's OpenSSH server and sudo for Ansible, made once by tools/debian-root.sh (about a minute) and then reused.
# usage: target_root.sh [--arch ARCH] SUITE
#   ARCH   arm64 makes the root of an Arm host, under qemu-user-static
set -eu
arch=()
if [ "$1" = --arch ]; then
    arch=(--arch "$2")
    shift 2
fi
suite=$1
glib=libglib2.0-0
case "$suite" in
bullseye | bookworm) ;;
*) glib=libglib2.0-0t64 ;; # renamed for 64-bit time from Debian 13 on
esac
name=target
# An Arm host's root is for its text mode, its wizard drawn on this machine's X
# server, and Ansible: no X server of its own (Mesa's, under emulation, costs minutes).
x_server="xvfb xdotool"
if [ ${#arch[@]} -gt 0 ]; then
    name=target-${arch[1]}
    x_server=""
fi
exec "$(dirname "$0")/../../tools/debian-root.sh" "${arch[@]}" "$name" "$suite" \
    libx11-6 libx11-xcb1 libxcb1 libxcb-icccm4 libxcb-image0 libxcb-keysyms1 libxcb-render-util0 libxcb-randr0 \
    libxcb-render0 libxcb-shape0 libxcb-shm0 libxcb-sync1 libxcb-xfixes0 libxcb-xkb1 \
    libxkbcommon0 libxkbcommon-x11-0 libfontconfig1 libfreetype6 $glib libdbus-1-3 \
    fonts-dejavu-core ${x_server:+$x_server} procps libtdb1 python3 python3-apt openssh-server sudo
