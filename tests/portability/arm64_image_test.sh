#!/bin/bash
# The arm64 image as a user on an Arm host sees it, under qemu-user-static:
# arm64 Debian roots (TARGETS: bullseye:11 bookworm:12 trixie:13), each run in
# a throwaway overlay with its own dpkg. In each: help, extraction and a
# text-mode installation. With Debian 12 also: the shipped ELF files' machine
# and symbol floor, a damaged image's refusal, and the wizard's first window,
# an arm64 process on this machine's X server (a picture of it goes to
# $PICTURES, default build/pictures).
source "$(dirname "$0")/../e2e/lib.sh"
source "$(dirname "$0")/elf_imports.sh"
# What read_result fills in.
declare help stdout emulator
PICTURES=${PICTURES:-$BUILD_DIR/pictures}
mkdir -p "$PICTURES"
TARGETS=${TARGETS:-"bullseye:11 bookworm:12 trixie:13"}
IMAGE=$ARM64_IMAGE NATIVE_PACKAGE=$ARM64_PACKAGE PACKAGE_PATH=$ARM64_PACKAGE_PATH
SETUP_TITLE="^Morrowlin Tesserak $AGENT_VERSION Setup\$"
export IMAGE NATIVE_PACKAGE PACKAGE_PATH SAMPLE_CONF SOURCE_DIR SETUP_TITLE

machine() { readelf -h "$1" | sed -n 's/^ *Machine: *//p'; }

for target in $TARGETS; do
    suite=${target%%:*} release=${target#*:}
    # Debian 12's is the fleet's full system (X libraries, Python, OpenSSH); the others are minimal.
    if [ "$suite" = bookworm ]; then
        root=$("$SOURCE_DIR/tests/portability/target_root.sh" --arch arm64 "$suite")
    else
        root=$("$SOURCE_DIR/tools/debian-root.sh" --arch arm64 minimal-arm64 "$suite" libtdb1)
    fi || {
        case_ "Debian $release arm64"
        fail_ "no arm64 root for $suite"
        continue
    }
    in_target() { sandboxed --root "$root" --cwd /tmp/work "$@"; }

    case_ "Debian $release arm64: help, extraction and a text-mode installation with the real dpkg"
    new_results
    in_target -- bash -c '
        uname -m >"$OUT/machine"
        "$IMAGE" help >"$OUT/help"; echo $? >"$OUT/help_status"
        "$IMAGE" extract agent.deb >/dev/null; echo $? >"$OUT/extract_status"
        cmp -s agent.deb "$NATIVE_PACKAGE" && echo identical >"$OUT/extracted"
        cp "$SAMPLE_CONF" .agent.conf
        "$IMAGE" install >"$OUT/stdout" 2>&1; echo $? >"$OUT/status"
        kirra-cli -v >"$OUT/kirra" 2>&1
        dpkg-query -W -f "\${Architecture} \${db:Status-Status}" morrowlin-tesserak >"$OUT/installed"
        dpkg --audit >"$OUT/audit" 2>&1'
    expect_result "the system is an emulated Arm one" $'aarch64\n' machine
    expect_result "help runs" $'0\n' help_status
    read_result help help
    expect_contains "help prints the usage" "$help" "1. extract <filename> : does not install"
    expect_result "extract runs" $'0\n' extract_status
    expect_result "the extracted package is the bundled arm64 one, byte for byte" $'identical\n' extracted
    expect_result "text mode's status" $'0\n' status
    read_result stdout stdout
    expect_contains "the success line" "$stdout" $'\nInstallation Finished\n\n\n'
    expect_result "kirra-cli -v" "$AGENT_VERSION"$'\n' kirra
    expect_result "the arm64 package is installed" "arm64 installed" installed
    expect_result "the package system is whole" "" audit

    [ "$suite" = bookworm ] || continue

    case_ "the shipped arm64 ELF files: machine and symbol floor"
    for elf in "$IMAGE" "$ARM64_WIZARD"; do
        expect_eq "$(basename "$elf") is an AArch64 ELF" "AArch64" "$(machine "$elf")"
        expect_eq "$(basename "$elf"): GLIBC symbols above 2.17" "" "$(above_floor "$elf" GLIBC 2.17)"
    done
    expect_eq "the launcher needs the C library and its loader alone" $'libc.so.6\nld-linux-aarch64.so.1' \
        "$(needed_libraries "$IMAGE" | sort -r)"
    expect_eq "the fixed names in /tmp say arm64, never amd64" "$PACKAGE_PATH 0" \
        "$(grep -a -o -m 1 -F "$PACKAGE_PATH" "$IMAGE" | head -n 1) $(grep -a -c -F "${PACKAGE_PATH/_arm64/_amd64}" "$IMAGE")"
    expect_eq "the wizard needs no C++ runtime and no Qt" "" \
        "$(objdump -T "$ARM64_WIZARD" | grep -E 'GLIBCXX|CXXABI|Qt_5')"

    case_ "Debian $release arm64: a damaged image is refused, and nothing is written"
    new_results
    # A download cut short in its payloads.
    size=$(stat -c %s "$IMAGE")
    head -c $((size / 2)) "$IMAGE" >"$OUT/damaged"
    chmod 0755 "$OUT/damaged"
    in_target -- bash -c '
        cp "$SAMPLE_CONF" .agent.conf
        "$OUT/damaged" install >"$OUT/out" 2>&1; echo $? >"$OUT/status"
        ls -A /tmp | grep -v "^work$" >"$OUT/tmp_files"
        dpkg-query -W morrowlin-tesserak >/dev/null 2>&1 && echo installed >"$OUT/installed"'
    expect_result "status" $'65\n' status
    expect_result "one line that says so" $'\nThe installer image is damaged or incomplete ('"$((size / 2)) of $size bytes): download it again; nothing installed."$'\n' out
    expect_result "nothing in /tmp" "" tmp_files
    expect_result "nothing installed" "" installed

    case_ "Debian $release arm64: the wizard's first window on this machine's X server"
    new_results
    sandboxed --ro "$root" -- bash -c '
        source "$SOURCE_DIR/tests/e2e/x11_helpers.sh"
        start_x
        cd "$(mktemp -d)" && cp "$SAMPLE_CONF" .agent.conf
        QEMU_LD_PREFIX=$1 "$IMAGE" >"$OUT/stdout" 2>&1 &
        win=$(window "$SETUP_TITLE")
        [ -n "$win" ] && echo shown >"$OUT/window"
        # The kernel runs an arm64 program through its emulator, which is what the process executes.
        [ -z "$win" ] || readlink "/proc/$(xdotool getwindowpid "$win")/exe" >"$OUT/emulator"
        [ -z "$win" ] || timeout 30 import -window "$win" "$OUT/welcome.png"
        stop_x' welcome "$root"
    expect_result "the setup window shows" $'shown\n' window
    read_result emulator emulator
    expect_contains "drawn by an arm64 process" "$emulator" "aarch64"
    [ -s "$OUT/welcome.png" ] && cp "$OUT/welcome.png" "$PICTURES/arm64-wizard-welcome.png"
done

finish
