#!/bin/bash
# What a rollout costs the fleet, side by side with its references: HOSTS
# throwaway Debian 12 hosts reached over SSH as the fleet guide's inventory
# reaches them (a non-root login, sudo), in the sandbox.
#   - a fresh rollout by the guide's own command, beside the obvious
#     hand-written playbook (make a directory, copy the image and .agent.conf,
#     run installer.run install, with become) on as many other fresh hosts;
#   - a run with nothing to do, beside `ansible -m ping` over the same hosts
#     in the same run (Ansible's own floor), and again with --forks 5 and
#     with pipelining (ansible_pipelining);
# with the image bytes each moved to the hosts (for a run with nothing to do,
# counted in one more run with -vvv, untimed).
# usage: bench/rollout.sh [RUNS [HOSTS]]   (RUNS of each run, default 3; HOSTS default 10)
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
    # Where the guide'\''s command takes the image and the configuration from.
    mkdir -p /srv/rollout && cp "$image" "$image.minisig" /srv/rollout/
    printf "[server]\naddress = gateway.example\n" >/srv/rollout/.agent.conf
    for n in $(seq "$4"); do make_host "role$n" "$2"; make_host "hand$n" "$2"; done
    finish_inventory
    # The obvious playbook, without the role.
    printf "%s\n" "- hosts: \"{{ rollout_hosts }}\"" "  gather_facts: false" "  become: true" "  tasks:" \
        "    - file: {path: /root/rollout, state: directory, mode: \"0700\"}" \
        "    - copy: {src: $image, dest: /root/rollout/installer.run, mode: \"0700\"}" \
        "    - copy: {src: /srv/rollout/.agent.conf, dest: /root/rollout/.agent.conf, mode: \"0600\"}" \
        "    - command: {cmd: ./installer.run install, chdir: /root/rollout}" >by_hand.yml
    timed() { # NAME COMMAND...
        local name=$1 started=$EPOCHREALTIME
        shift
        "$@" >"$results/$name.log" 2>&1 || echo "$name" >>"$results/failed"
        awk -v s="$started" -v e="$EPOCHREALTIME" "BEGIN { printf \"%.1f\\n\", e - s }" >"$results/$name.seconds"
    }
    role() { "${documented_command[@]}" -e "rollout_hosts=role*" "$@"; }
    # Both fresh runs with -vvv: it counts the image'\''s transfers, and weighs on both alike.
    # All hosts in one batch, as the hand-written playbook has them; purged between runs.
    for run in $(seq "$6"); do
        if [ "$run" -gt 1 ]; then
            role -e morrowlin_tesserak_state=absent >/dev/null 2>&1
            ansible -i inventory.ini "hand*" -b -m ansible.builtin.shell \
                -a "dpkg --purge morrowlin-tesserak && rm -rf /root/rollout" >/dev/null 2>&1
        fi
        timed "fresh$run" role -vvv -e rollout_batch=100%
        timed "by_hand$run" ansible-playbook -vvv -i inventory.ini by_hand.yml -e "rollout_hosts=hand*"
    done
    for run in $(seq "$6"); do
        timed "noop$run" role
        timed "ping$run" ansible -i inventory.ini "role*" -m ansible.builtin.ping
        timed "forks$run" role --forks 5
        ANSIBLE_PIPELINING=True timed "pipelined$run" role
    done
    role -vvv >"$results/counted.log" 2>&1 || echo counted >>"$results/failed"
    for name in fresh1 counted; do image_puts "$results/$name.log" "$image" | wc -l >"$results/$name.puts"; done' \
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
fresh=$(cat "$work"/fresh[0-9]*.seconds | median) by_hand=$(cat "$work"/by_hand*.seconds | median)
noop=$(cat "$work"/noop*.seconds | median) ping=$(cat "$work"/ping*.seconds | median)
forks=$(cat "$work"/forks*.seconds | median) pipelined=$(cat "$work"/pipelined*.seconds | median)
echo "Machine: $(nproc) cores; $count Debian 12 hosts each (SSH, a login with sudo), image of $size bytes," \
    "$(ansible --version | sed -n 1p)"
echo
row() { printf '| %-38s | %8s | %14s | %-34s | %8s | %7s |\n' "$@"; }
row "run" "seconds" "image bytes" "reference" "seconds" "ratio"
row "---" "---" "---" "---" "---" "---"
row "fresh rollout (-vvv, median of $runs)" "$fresh" "$(($(cat "$work/fresh1.puts") * size))" \
    "hand-written playbook (same)" "$by_hand" \
    "$(ratio "$fresh" "$by_hand")"
row "nothing to do (median of $runs)" "$noop" "$(($(cat "$work/counted.puts") * size))" \
    "ansible -m ping (median of $runs)" "$ping" "$(ratio "$noop" "$ping")"
row "nothing to do, --forks 5" "$forks" "" "ansible -m ping" "$ping" "$(ratio "$forks" "$ping")"
row "nothing to do, pipelining" "$pipelined" "" "ansible -m ping" "$ping" "$(ratio "$pipelined" "$ping")"
