#!/bin/bash
# The controller's check of a signed image of 2 GiB (the shipped image with
# zeros after it): its peak memory and time, side by side with sha256sum over
# the same file and with the whole file read into memory, as the check did
# before it streamed; and the same file signed by an unknown key, refused
# before it is read. Medians of RUNS (default 3; 1 is a smoke run).
# usage: bench/release_check.sh [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
"$top/tools/build.sh" >/dev/null
. "$top/build/shared_names.sh"

work="$top/build/bench/release_check"
rm -rf "$work" && mkdir -p "$work/ansible_collections/morrowlin" "$work/other"
# The collection as the build assembled it, with the names it shares filled in.
ln -s "$top/build/deploy/ansible/ansible_collections/morrowlin/tesserak" "$work/ansible_collections/morrowlin/tesserak"
image="$work/large-installer.run"
cp "$top/build/$IMAGE_NAME" "$image"
truncate -s 2G "$image"
release="Morrowlin Tesserak ${AGENT_VERSION%.*} build ${AGENT_VERSION##*.}"
minisign -S -s "$top/tools/dev-minisign.key" -t "$release" -m "$image" -x "$image.minisig" >/dev/null </dev/null
minisign -G -W -p "$work/other/o.pub" -s "$work/other/o.key" >/dev/null
minisign -S -s "$work/other/o.key" -t "$release" -m "$image" -x "$work/other.minisig" >/dev/null </dev/null

# The collection's own reading, as its action runs it on the controller.
check() { # SIGNATURE
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$work /usr/bin/python3 - "$image" "$1" "$top/tools/dev-minisign.pub" <<'EOF'
import sys
from ansible_collections.morrowlin.tesserak.plugins.module_utils.installer_image_reading import ARGUMENT_SPEC, ReadError, read
params = {key: spec.get("default") for key, spec in ARGUMENT_SPEC.items()}
params.update(path=sys.argv[1], signature=sys.argv[2], require_signature=True,
              publisher_keys=[open(sys.argv[3]).read()])
try:
    read(params)
except ReadError as error:
    print(error, file=sys.stderr)
    sys.exit(1)
EOF
}
whole_file() {
    /usr/bin/python3 -c 'import hashlib, sys; data = open(sys.argv[1], "rb").read(); hashlib.blake2b(data, digest_size=64); hashlib.sha256(data)' "$image"
}
export -f check whole_file
export image work top

# Median seconds and peak resident MiB of COMMAND over the runs.
measure() { # NAME COMMAND [EXPECTED-STATUS]
    local name=$1 command=$2 expected=${3:-0} seconds=() peaks=() line status
    for _ in $(seq "$runs"); do
        line=$(/usr/bin/time -f "%e %M" bash -c "$command" 2>&1 >/dev/null | tail -n 1) && status=0 || status=$?
        [ "$status" = "$expected" ] || { echo "release_check.sh: $name ended with $status" >&2; exit 1; }
        seconds+=("${line% *}") peaks+=("${line#* }")
    done
    printf '| %s | %s s | %s MiB |\n' "$name" \
        "$(printf '%s\n' "${seconds[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")" \
        "$(($(printf '%s\n' "${peaks[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p") / 1024))"
}

cat "$image" >/dev/null # into the page cache
echo "| a signed image of 2 GiB | time | peak memory |"
echo "|---|---|---|"
measure "the collection's check (key, one streaming pass for both digests, the package)" "check $image.minisig"
measure "the same, signed by an unknown key: refused before it is read" "check $work/other.minisig" 1
measure "sha256sum (reference)" "sha256sum $image"
measure "the whole file in memory, as the check read it before (reference)" whole_file
rm -rf "$work"
