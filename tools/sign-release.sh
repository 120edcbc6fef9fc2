#!/bin/sh
# Release signatures with Debian's minisign (Ed25519 over BLAKE2b-512, the
# prehashed kind), for the build.
#   sign-release.sh public-key SECRET_KEY PUBLIC_KEY_OUT
#   sign-release.sh sign SECRET_KEY VERSION BUILD TARBALL [development] ARCH IMAGE [ARCH IMAGE...]
# sign writes each IMAGE.minisig, SHA256SUMS (sha256sum's format: the images
# and the tarball under their file names, in the first IMAGE's directory) and
# SHA256SUMS.minisig. Every trusted comment names the release and the
# architectures in the one form that the collection's verifier parses:
# "Morrowlin Tesserak VERSION build BUILD for ARCH" (an image's), or with each
# ARCH separated by ", " (SHA256SUMS's), followed by " (development build)"
# when the development key signs.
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
    usage="usage: sign-release.sh sign SECRET_KEY VERSION BUILD TARBALL [development] ARCH IMAGE [ARCH IMAGE...]"
    [ $# -ge 7 ] || { echo "$usage" >&2; exit 2; }
    key=$2 version=$3 build=$4 tarball=$5
    shift 5
    suffix=""
    if [ "$1" = development ]; then
        suffix=" (development build)"
        shift
    fi
    if [ $# -lt 2 ] || [ $(($# % 2)) != 0 ]; then echo "$usage" >&2; exit 2; fi
    dir=$(dirname "$2")
    arches="" files=""
    while [ $# -gt 0 ]; do
        arch=$1 image=$2
        shift 2
        with_password minisign -S -s "$key" -t "Morrowlin Tesserak $version build $build for $arch$suffix" \
            -m "$image" -x "$image.minisig.new" >/dev/null
        mv "$image.minisig.new" "$image.minisig"
        arches="${arches:+$arches, }$arch"
        files="$files$(realpath --relative-to="$dir" "$image")
"
    done
    files="$files$(realpath --relative-to="$dir" "$tarball")"
    # The file names are one per line: none has a line break.
    (cd "$dir" && printf '%s\n' "$files" | tr '\n' '\0' | xargs -0 sha256sum) >"$dir/SHA256SUMS.new"
    mv "$dir/SHA256SUMS.new" "$dir/SHA256SUMS"
    with_password minisign -S -s "$key" -t "Morrowlin Tesserak $version build $build for $arches$suffix" \
        -m "$dir/SHA256SUMS" -x "$dir/SHA256SUMS.minisig.new" >/dev/null
    mv "$dir/SHA256SUMS.minisig.new" "$dir/SHA256SUMS.minisig"
    ;;
*)
    echo "usage: sign-release.sh public-key SECRET_KEY PUBLIC_KEY_OUT | sign SECRET_KEY VERSION BUILD TARBALL ..." >&2
    exit 2
    ;;
esac
