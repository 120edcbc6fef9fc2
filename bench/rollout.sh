#!/bin/bash
# What a rollout costs the fleet, side by side with its references: HOSTS
# throwaway Debian 12 hosts (chroot connection, in the sandbox).
#   - a fresh rollout by the collection's playbook, beside the obvious
#     hand-written playbook (make a directory, copy the image and .agent.conf,
#     run installer.run install) on as many other fresh hosts;
#   - a run with nothing to do, beside `ansible -m ping` over the same hosts
#     in the same run (Ansible's own floor);
# with the image bytes each moved to the hosts.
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
    for n in $(seq "$4"); do make_host "role$n" "$2"; make_host "hand$n" "$2"; done
    # The obvious playbook, without the role.
    printf "%s\n" "- hosts: \"{{ rollout_hosts }}\"" "  gather_facts: false" "  tasks:" \
        "    - file: {path: /root/rollout, state: directory, mode: \"0700\"}" \
        "    - copy: {src: $image, dest: /root/rollout/installer.run, mode: \"0700\"}" \
        "    - copy: {src: $PWD/agent.conf, dest: /root/rollout/.agent.conf, mode: \"0600\"}" \
        "    - command: {cmd: ./installer.run install, chdir: /root/rollout}" >by_hand.yml
    timed() { # NAME COMMAND...
        local name=$1 started=$EPOCHREALTIME
        shift
        "$@" >"$results/$name.log" 2>&1 || echo "$name" >>"$results/failed"
        awk -v s="$started" -v e="$EPOCHREALTIME" "BEGIN { printf \"%.1f\\n\", e - s }" >"$results/$name.seconds"
        image_puts "$results/$name.log" "$image" | wc -l >"$results/$name.puts"
    }
    role() { ansible-playbook -vvv -f 10 -i inventory.yml "$playbook" -e "rollout_hosts=role*" -e rollout_batch=100% \
        -e "morrowlin_tesserak_installer=$image" -e morrowlin_tesserak_config=$PWD/agent.conf; }
    timed fresh role
    timed by_hand ansible-playbook -vvv -f 10 -i inventory.yml by_hand.yml -e "rollout_hosts=hand*"
    for run in $(seq "$6"); do
        timed "noop$run" role
        timed "ping$run" ansible -vvv -f 10 -i inventory.yml "role*" -m ansible.builtin.ping
    done' \
    sandbox "$top" "$root" "$image" "$count" "$work" "$runs"

size=$(stat -c %s "$image")
# A failed run's figures would flatter: none then, and the logs are kept.
if [ -s "$work/failed" ]; then
    trap - EXIT
    echo "rollout.sh: the $(paste -sd, "$work/failed") run failed; logs in $work" >&2
    exit 1
fi
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
fresh=$(cat "$work/fresh.seconds") by_hand=$(cat "$work/by_hand.seconds")
noop=$(cat "$work"/noop*.seconds | median) ping=$(cat "$work"/ping*.seconds | median)
echo "Machine: $(nproc) cores; $count Debian 12 hosts each (chroot connection), image of $size bytes, $(ansible --version | head -n 1)"
echo
printf '| %-34s | %8s | %14s | %-32s | %8s | %7s |\n' "run" "seconds" "image bytes" "reference" "seconds" "ratio"
printf '|%s|%s|%s|%s|%s|%s|\n' "------------------------------------" "----------" "----------------" \
    "----------------------------------" "----------" "---------"
printf '| %-34s | %8s | %14s | %-32s | %8s | %7s |\n' "fresh rollout" "$fresh" \
    "$(($(cat "$work/fresh.puts") * size))" "hand-written playbook" "$by_hand" "$(ratio "$fresh" "$by_hand")"
printf '| %-34s | %8s | %14s | %-32s | %8s | %7s |\n' "nothing to do (median of $runs)" "$noop" \
    "$(($(cat "$work"/noop*.puts | median) * size))" "ansible -m ping (median of $runs)" "$ping" "$(ratio "$noop" "$ping")"
