#!/bin/bash
# The release's signatures beside the image verify with stock minisign, and
# stop verifying at one changed byte; SHA256SUMS lists the real digests.
source "$(dirname "$0")/../e2e/lib.sh"
dir=$(dirname "$IMAGE")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case_ "each image and SHA256SUMS verify with the publisher's key"
release="Morrowlin Tesserak ${AGENT_VERSION%.*} build ${AGENT_VERSION##*.}"
images="amd64=$IMAGE${ARM64_IMAGE:+ arm64=$ARM64_IMAGE}"
for arch_image in $images; do
    out=$(minisign -V -p "$dir/morrowlin-tesserak.pub" -m "${arch_image#*=}" 2>&1)
    expect_eq "the ${arch_image%%=*} image verifies" 0 $?
    comment=$(sed -n 's/^Trusted comment: //p' <<<"$out")
    expect_eq "its trusted comment names the product, version, build and architecture" \
        "$release for ${arch_image%%=*}" "${comment% (development build)}"
    expect_contains "SHA256SUMS lists it" "$(cat "$dir/SHA256SUMS")" \
        "$(sha256sum "${arch_image#*=}" | cut -c 1-64)  $(basename "${arch_image#*=}")"
done
out=$(minisign -V -p "$dir/morrowlin-tesserak.pub" -m "$dir/SHA256SUMS" 2>&1)
expect_eq "SHA256SUMS verifies" 0 $?
comment=$(sed -n 's/^Trusted comment: //p' <<<"$out")
expect_eq "its trusted comment names every architecture" "$release for amd64${ARM64_IMAGE:+, arm64}" \
    "${comment% (development build)}"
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
finish
