#!/bin/bash
# A damaged image says so and installs nothing: cut short anywhere in its
# payloads, or with a changed byte in one of them. The integrity trailer's
# digits are the build tool's to verify.
source "$(dirname "$0")/lib.sh"
# The trailer's frame, which no test environment can carry.
source "$BUILD_DIR/shared_names.sh"
export IMAGE SAMPLE_CONF
# What read_result fills in.
declare out

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case_ "the built image verifies"
out=$("$IMAGE_TRAILER" verify "$HMAC_KEY_FILE" "$IMAGE"); status=$?
expect_eq "status" 0 "$status"
expect_contains "OK line" "$out" "OK $IMAGE: HMAC-SHA1 "

case_ "the frame is the last $TRAILER_SIZE bytes"
trailer=$(tail -c "$TRAILER_SIZE" "$IMAGE")
frame=${#TRAILER_BEGIN}
digits=$((TRAILER_SIZE - 2 * frame))
expect_eq "begin marker" "$TRAILER_BEGIN" "${trailer:0:frame}"
expect_eq "end marker" "$TRAILER_END" "${trailer:frame+digits:frame}"
[[ "${trailer:frame:digits}" =~ ^[0-9a-f]{40}$ ]]; expect_eq "40 lowercase hex digits" 0 $?

case_ "a changed byte anywhere is found"
cp "$IMAGE" "$work/body"
printf 'X' | dd of="$work/body" bs=1 seek=1000 conv=notrunc 2>/dev/null
out=$("$IMAGE_TRAILER" verify "$HMAC_KEY_FILE" "$work/body"); status=$?
expect_eq "status" 1 "$status"
expect_contains "says what is wrong" "$out" "does not match"

printf 'wrong key' >"$work/key"
"$IMAGE_TRAILER" verify "$work/key" "$IMAGE" >/dev/null
expect_eq "another key does not verify" 1 $?

head -c "-$TRAILER_SIZE" "$IMAGE" >"$work/bare"
out=$("$IMAGE_TRAILER" verify "$HMAC_KEY_FILE" "$work/bare"); status=$?
expect_eq "status without trailer" 1 "$status"
expect_contains "says the trailer is missing" "$out" "no integrity trailer"

case_ "the tool's own failures"
"$IMAGE_TRAILER" sign "$work/no-such-key" "$IMAGE" "$work/signed" 2>/dev/null
expect_eq "a missing key file fails" 2 $?
[ -e "$work/signed" ]; expect_eq "and writes no image" 1 $?
"$IMAGE_TRAILER" sign "$HMAC_KEY_FILE" "$work/no-such-image" "$work/signed" 2>/dev/null
expect_eq "a missing input fails" 2 $?
printf 'short' >"$work/short"
out=$("$IMAGE_TRAILER" verify "$HMAC_KEY_FILE" "$work/short"); status=$?
expect_eq "a file shorter than a trailer fails" 1 "$status"
expect_contains "and says so" "$out" "shorter than the $TRAILER_SIZE-byte trailer"
"$IMAGE_TRAILER" frobnicate 2>/dev/null
expect_eq "an unknown command fails" 2 $?
expect_contains "--help explains both commands" "$("$IMAGE_TRAILER" --help)" "image-trailer verify KEY_FILE IMAGE"
"$IMAGE_TRAILER" sign "$HMAC_KEY_FILE" "$work/bare" "$work/resigned"
"$IMAGE_TRAILER" verify "$HMAC_KEY_FILE" "$work/resigned" >/dev/null
expect_eq "signing the bare launcher again verifies" 0 $?

case_ "the launcher ignores the trailer's digits, but not its frame"
cp "$IMAGE" "$work/tampered"
size=$(stat -c %s "$work/tampered")
printf '0000000000' | dd of="$work/tampered" bs=1 seek=$((size - 60)) conv=notrunc 2>/dev/null
expected=$(cd "$work" && "$IMAGE" help 2>&1; echo "status $?")
actual=$(cd "$work" && "$work/tampered" help 2>&1; echo "status $?")
expect_eq "help output unchanged" "${expected//$IMAGE/X}" "${actual//$work\/tampered/X}"
(cd "$work" && "$work/tampered" extract copy.deb >/dev/null)
cmp -s "$work/copy.deb" "$NATIVE_PACKAGE"; expect_eq "extracts the same package" 0 $?
chmod 0755 "$work/bare"
(cd "$work" && "$work/bare" help >/dev/null 2>&1); expect_eq "without its trailer the image is incomplete" 65 $?

# Where each payload lies in the image's file: the four labels are kept in its symbol table.
offset_of() { # SYMBOL
    local address rodata
    address=$(nm "$IMAGE" | awk -v name="$1" '$3 == name { print $1 }')
    rodata=$(readelf -S -W "$IMAGE" | awk '{ sub(/^ *\[ *[0-9]+\] */, "") } $1 == ".rodata" { print $3, $4 }')
    echo $((0x$address - 0x${rodata% *} + 0x${rodata#* }))
}
native=$(offset_of tqnativeinstaller) native_end=$(offset_of tqnativeinstaller_size)
wizard=$(offset_of tquiinstaller) wizard_end=$(offset_of tquiinstaller_size)
size=$(stat -c %s "$IMAGE")
damaged=$'\nThe installer image is damaged'

# Runs each mode of the image at $1 in the sandbox, from a directory with .agent.conf.
# Results: MODE.out, MODE.status, and what was installed or left behind.
run_modes() { # IMAGE
    sandboxed --cwd /tmp/work -- bash -c '
        cp "$SAMPLE_CONF" .agent.conf
        for mode in help extract install graphical; do
            case $mode in
            graphical) DISPLAY=:99 "$0" >"$OUT/$mode.out" 2>&1 ;;
            *) "$0" $mode >"$OUT/$mode.out" 2>&1 ;;
            esac
            echo $? >"$OUT/$mode.status"
        done
        dpkg-query -W -f="\${Status}" "$PACKAGE_NAME" >"$OUT/installed" 2>/dev/null
        ls -A . /tmp | grep -v -x -e .agent.conf -e work -e "/tmp:" -e ".:" -e "" >"$OUT/left"
        true' "$1"
}

case_ "an image cut short in a payload, or just short of its end: every mode says so, nothing happens"
for cut in $((native + 1000)) $(((native + native_end) / 2)) $((native_end - 1)) $((wizard + 4096)) \
    $(((wizard + wizard_end) / 2)) $((wizard_end + 2)) $((size - 1)); do
    new_results
    head -c "$cut" "$IMAGE" >"$OUT/cut.run"
    chmod 0755 "$OUT/cut.run"
    run_modes "$OUT/cut.run"
    for mode in help extract install graphical; do
        expect_result "$mode at $cut of $size bytes: the damaged image's status" $'65\n' "$mode.status"
        read_result out "$mode.out"
        expect_eq "$mode at $cut: one line" $'\nThe installer image is damaged or incomplete ('"$cut of $size bytes): download it again; nothing installed."$'\n' "$out"
    done
    expect_result "cut at $cut: nothing installed" "" installed
    expect_result "cut at $cut: nothing left in /tmp or the current directory" "" left
done

case_ "a changed byte in a payload: installing and the wizard refuse, extract copies what is carried"
for spot in package:$((native + native_end / 2 - native / 2)) wizard:$((wizard + 5000)); do
    new_results
    cp "$IMAGE" "$OUT/flipped.run"
    byte=$(od -An -t u1 -j "${spot#*:}" -N 1 "$IMAGE" | tr -d ' ')
    printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$OUT/flipped.run" bs=1 seek="${spot#*:}" conv=notrunc 2>/dev/null
    run_modes "$OUT/flipped.run"
    expect_result "${spot%%:*}: the wizard is not run" $'65\n' graphical.status
    read_result out graphical.out
    expect_eq "${spot%%:*}: graphical mode says which payload" $'\nThe installer image is damaged (its '"$([ "${spot%%:*}" = package ] && echo package || echo "setup wizard")"' does not match its SHA-256 digest): download it again; nothing installed.'$'\n' "$out"
    expect_result "${spot%%:*}: extract copies it as carried" $'0\n' extract.status
    if [ "${spot%%:*}" = package ]; then
        expect_result "package: text mode refuses" $'65\n' install.status
        read_result out install.out
        expect_contains "package: and says so" "$out" "$damaged (its package does not match its SHA-256 digest)"
        expect_result "package: nothing installed" "" installed
    fi
done

finish
