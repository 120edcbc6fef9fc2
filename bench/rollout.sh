#!/bin/bash
# What a rollout costs the fleet: ansible-playbook with the collection's role
# over HOSTS throwaway Debian 12 hosts (chroot connection, in the sandbox), a
# fresh rollout and then a run that has nothing to do. Prints the wall time
# and the image bytes moved to the hosts in each, beside what the role's
# previous way moved (the image copied to every host on every run).
# usage: bench/rollout.sh [RUNS [HOSTS]]   (RUNS of the no-op run, default 3; HOSTS default 10)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
count=${2:-10}
"$top/tools/build.sh" >/dev/null
. "$top/build/shared_names.sh"
image="$top/build/$IMAGE_NAME"
COLLECTION_TARBALL=$(echo "$top"/build/morrowlin-tesserak-*.tar.gz)
export COLLECTION_TARBALL
root=$("$top/tests/portability/target_root.sh" bookworm)
work=$(mktemp -d "$top/build/bench-rollout.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$top/tests/sandbox/sandbox.sh" --ro "$top" --ro "$(dirname "$root")" --bind "$work" --cwd /tmp/work -- bash -c '
    export SOURCE_DIR=$1
    image=$3 results=$5
    source "$1/tests/portability/fleet_hosts.sh"
    printf "[server]\naddress = gateway.example\n" >agent.conf
    for n in $(seq "$4"); do make_host "host$n" "$2"; done
    play() { # NAME
        local started=$EPOCHREALTIME
        ansible-playbook -vvv -f 10 -i inventory.yml "$playbook" -e rollout_batch=100% \
            -e "morrowlin_tesserak_installer=$image" -e morrowlin_tesserak_config=$PWD/agent.conf >"$results/$1.log" 2>&1 ||
            echo "$1" >>"$results/failed"
        awk -v s="$started" -v e="$EPOCHREALTIME" "BEGIN { printf \"%.1f\\n\", e - s }" >"$results/$1.seconds"
        image_puts "$results/$1.log" "$image" | wc -l >"$results/$1.puts"
    }
    play fresh
    for run in $(seq "$6"); do play "noop$run"; done' \
    sandbox "$top" "$root" "$image" "$count" "$work" "$runs"

size=$(stat -c %s "$image")
# A failed run's figures would flatter: none then, and the logs are kept.
if [ -s "$work/failed" ]; then
    trap - EXIT
    echo "rollout.sh: the $(paste -sd, "$work/failed") run failed; logs in $work" >&2
    exit 1
fi
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
noop_seconds=$(cat "$work"/noop*.seconds | median)
noop_puts=$(cat "$work"/noop*.puts | median)
echo "Machine: $(nproc) cores; $count Debian 12 hosts (chroot connection), image of $size bytes, $(ansible --version | head -n 1)"
echo
printf '| %-32s | %10s | %16s | %24s |\n' "run" "seconds" "image bytes" "the previous way: bytes"
printf '|%s|%s|%s|%s|\n' "----------------------------------" "------------" "------------------" "--------------------------"
printf '| %-32s | %10s | %16s | %24s |\n' "fresh rollout" "$(cat "$work/fresh.seconds")" \
    "$(($(cat "$work/fresh.puts") * size))" "$((count * size))"
printf '| %-32s | %10s | %16s | %24s |\n' "nothing to do (median of $runs)" "$noop_seconds" "$((noop_puts * size))" \
    "$((count * size))"
