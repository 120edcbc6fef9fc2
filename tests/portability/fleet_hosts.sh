# shellcheck shell=bash
# Sourced inside the sandbox by the rollout test and benchmark: hosts of a
# fleet, each a throwaway overlay of a system's root, in an Ansible inventory
# (inventory.yml in the current directory) reached through the chroot
# connection, and the collection installed from its tarball as admins do.
# Expects COLLECTION_TARBALL in the environment.

hosts=/tmp/hosts
# The sandbox's eatmydata is not in the hosts' roots.
unset LD_PRELOAD
export ANSIBLE_COLLECTIONS_PATH=/tmp/collections ANSIBLE_COLLECTIONS_PATHS=/tmp/collections
ansible-galaxy collection install -p /tmp/collections "$COLLECTION_TARBALL" >/dev/null
# shellcheck disable=SC2034 # for the scripts that source this
playbook=/tmp/collections/ansible_collections/morrowlin/tesserak/playbooks/rollout.yml
printf "%s\n" "agents:" "  vars:" "    ansible_connection: community.general.chroot" \
    "    ansible_python_interpreter: /usr/bin/python3" "    ansible_become_method: su" \
    "  hosts:" >inventory.yml

make_host() { # NAME ROOT [VARIABLES]: the host's own variables, as YAML flow mapping entries
    local dir=$hosts/$1 layers=$hosts/.$1
    mkdir -p "$dir" "$layers/upper" "$layers/work"
    mount -t overlay "host-$1" -o "lowerdir=$2,upperdir=$layers/upper,workdir=$layers/work" "$dir"
    mount --rbind /dev "$dir/dev"
    mount -t proc "proc-$1" "$dir/proc"
    mount -t tmpfs "tmp-$1" "$dir/tmp"
    # No network here: a host has only the repository it is given, so that
    # updating its lists never waits for an archive it cannot reach.
    : >"$dir/etc/apt/sources.list"
    rm -f "$dir"/etc/apt/sources.list.d/*
    printf "    %s: {ansible_host: %s%s}\n" "$1" "$dir" "${3:+, $3}" >>inventory.yml
}

# The hosts the image was put on, once a line, read off ansible-playbook -vvv's output
# (the chroot connection's PUT lines).
image_puts() { # PLAYBOOK-OUTPUT IMAGE
    sed -n "s|^<$hosts/\([^>]*\)> PUT .*/$(basename "$2") TO .*|\1|p" "$1" | sort
}
