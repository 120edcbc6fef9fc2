#!/bin/sh
# Release signatures with Debian's minisign (Ed25519 over BLAKE2b-512, the
# prehashed kind), for the build.
#   sign-release.sh public-key SECRET_KEY PUBLIC_KEY_OUT
#   sign-release.sh sign SECRET_KEY VERSION BUILD IMAGE TARBALL [development]
# sign writes IMAGE.minisig, SHA256SUMS (sha256sum's format: the image and the
# tarball under their file names, in IMAGE's directory) and SHA256SUMS.minisig.
# Both trusted comments name the release in the one form that the collection's
# verifier parses: "Morrowlin Tesserak VERSION build BUILD", followed by
# " (development build)" when the development key signs.
# A secret key with a password takes it from MINISIGN_PASSWORD.
set -eu

# minisign reads a password from standard input when it is no terminal.
with_password() {
    printf '%s\n' "${MINISIGN_PASSWORD:-}" | "$@"
}

case "${1:-}" in
public-key)
    with_password minisign -R -s "$2" -p "$3.new" >/dev/null
    mv "$3.new" "$3"
    ;;
sign)
    [ $# -ge 6 ] || { echo "usage: sign-release.sh sign SECRET_KEY VERSION BUILD IMAGE TARBALL [development]" >&2; exit 2; }
    key=$2 version=$3 build=$4 image=$5 tarball=$6
    comment="Morrowlin Tesserak $version build $build${7:+ (development build)}"
    dir=$(dirname "$image")
    with_password minisign -S -s "$key" -t "$comment" -m "$image" -x "$image.minisig.new" >/dev/null
    mv "$image.minisig.new" "$image.minisig"
    (cd "$dir" && sha256sum "$(basename "$image")" "$(realpath --relative-to="$dir" "$tarball")") >"$dir/SHA256SUMS.new"
    mv "$dir/SHA256SUMS.new" "$dir/SHA256SUMS"
    with_password minisign -S -s "$key" -t "$comment" -m "$dir/SHA256SUMS" -x "$dir/SHA256SUMS.minisig.new" >/dev/null
    mv "$dir/SHA256SUMS.minisig.new" "$dir/SHA256SUMS.minisig"
    ;;
*)
    echo "usage: sign-release.sh public-key SECRET_KEY PUBLIC_KEY_OUT | sign SECRET_KEY VERSION BUILD IMAGE TARBALL [development]" >&2
    exit 2
    ;;
esac
