#!/bin/bash
# The release's signatures beside the image verify with stock minisign, and
# stop verifying at one changed byte; SHA256SUMS lists the real digests.
source "$(dirname "$0")/../e2e/lib.sh"
dir=$(dirname "$IMAGE")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case_ "the image and SHA256SUMS verify with the publisher's key"
out=$(minisign -V -p "$dir/morrowlin-tesserak.pub" -m "$IMAGE" 2>&1)
expect_eq "the image verifies" 0 $?
expect_contains "its trusted comment names the product, version and build" "$out" \
    "Trusted comment: Morrowlin Tesserak ${AGENT_VERSION%.*} build ${AGENT_VERSION##*.}"
minisign -Vq -p "$dir/morrowlin-tesserak.pub" -m "$dir/SHA256SUMS"
expect_eq "SHA256SUMS verifies" 0 $?
minisign -Vq -H -p "$dir/morrowlin-tesserak.pub" -m "$IMAGE"
expect_eq "and the signature is of the prehashed kind" 0 $?

case_ "one changed byte fails"
cp "$IMAGE" "$work/image" && cp "$IMAGE.minisig" "$work/image.minisig"
printf 'X' | dd of="$work/image" bs=1 seek=4096 conv=notrunc 2>/dev/null
minisign -Vq -p "$dir/morrowlin-tesserak.pub" -m "$work/image" 2>/dev/null
expect_eq "the changed image does not verify" 1 $?

case_ "SHA256SUMS lists the image's and the collection's real digests"
(cd "$dir" && sha256sum --check --quiet SHA256SUMS)
expect_eq "sha256sum --check" 0 $?
expect_contains "the image by its file name" "$(cat "$dir/SHA256SUMS")" "$(sha256sum "$IMAGE" | cut -c 1-64)  $IMAGE_NAME"
finish
