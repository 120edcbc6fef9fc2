# shellcheck shell=bash
# Sourced inside the sandbox by the rollout test and benchmark: hosts of a
# fleet, each a throwaway overlay of a system's root running Debian's own
# OpenSSH server on an address of its own (127.0.0.N, its name in /etc/hosts),
# with a login user "deploy" whose sudo asks no password, reached as admins
# reach theirs: over SSH with a key, as that user, escalating with sudo. The
# inventory (inventory.ini in the current directory) takes its group
# variables, and play() its command, from the code blocks of docs/fleets.md.
# The collection is installed from its tarball as admins do.
# Expects SOURCE_DIR and COLLECTION_TARBALL in the environment.

hosts=/tmp/hosts
# The sandbox's eatmydata is not in the hosts' roots.
unset LD_PRELOAD
export ANSIBLE_COLLECTIONS_PATH=/tmp/collections ANSIBLE_COLLECTIONS_PATHS=/tmp/collections
ansible-galaxy collection install -p /tmp/collections "$COLLECTION_TARBALL" >/dev/null
# shellcheck disable=SC2034 # for the scripts that source this
playbook=/tmp/collections/ansible_collections/morrowlin/tesserak/playbooks/rollout.yml

# The key made for the test, and hosts whose keys are new to the controller.
ssh-keygen -q -t ed25519 -N "" -C fleet-test -f /tmp/fleet_key
export ANSIBLE_PRIVATE_KEY_FILE=/tmp/fleet_key ANSIBLE_HOST_KEY_CHECKING=False
host_count=0

# A fenced block of docs/fleets.md: the first one of LANGUAGE that has TEXT.
documented_block() { # LANGUAGE TEXT
    awk -v language="$1" -v text="$2" '
        $0 == "```" language { inside = 1; block = ""; next }
        inside && /^```/ { inside = 0; if (index(block, text)) { printf "%s", block; exit } next }
        inside { block = block $0 "\n" }' "$SOURCE_DIR/docs/fleets.md"
}
# The documented rollout command, as words (its line continuations joined);
# Ansible 2.10 runs the playbook by its path, not by its collection's name.
read -r -a documented_command <<<"$(documented_block sh "morrowlin_tesserak_installer=" | sed 's/\\$//' | tr '\n' ' ')"
if [[ "$(ansible --version)" == *" 2.10."* ]]; then
    documented_command=("${documented_command[@]/#morrowlin.tesserak.rollout/$playbook}")
fi
# The hosts go under [agents] as they are made; the group's variables are the documented ones.
echo "[agents]" >inventory.ini
documented_block ini "[agents:vars]" | sed -n '/^\[agents:vars\]/,/^\[/p' >group_vars.ini

make_host() { # NAME ROOT [KEY=VALUE...]: the host's own variables
    local name=$1 root=$2 dir=$hosts/$1 layers=$hosts/.$1 user home
    shift 2
    host_count=$((host_count + 1))
    mkdir -p "$dir" "$layers/upper" "$layers/work"
    mount -t overlay "host-$name" -o "lowerdir=$root,upperdir=$layers/upper,workdir=$layers/work" "$dir"
    mount --rbind /dev "$dir/dev"
    mount -t proc "proc-$name" "$dir/proc"
    mount -t tmpfs "tmp-$name" "$dir/tmp"
    # No network here: a host has only the repository it is given, so that
    # updating its lists never waits for an archive it cannot reach.
    : >"$dir/etc/apt/sources.list"
    rm -f "$dir"/etc/apt/sources.list.d/*
    printf "127.0.0.%d %s\n" $((host_count + 1)) "$name" >>/etc/hosts
    echo "127.0.1.1 $(hostname)" >>"$dir/etc/hosts"
    chroot "$dir" useradd --create-home --shell /bin/bash --password "*" deploy
    for user in deploy root; do
        home=$(chroot "$dir" sh -c "echo ~$user")
        install -d -m 0700 "$dir$home/.ssh"
        cp /tmp/fleet_key.pub "$dir$home/.ssh/authorized_keys"
        chroot "$dir" chown -R "$user:" "$home/.ssh"
    done
    echo "deploy ALL=(ALL:ALL) NOPASSWD: ALL" >"$dir/etc/sudoers.d/deploy"
    install -d -m 0755 "$dir/run/sshd"
    chroot "$dir" /usr/sbin/sshd -o "ListenAddress=127.0.0.$((host_count + 1))"
    echo "$name${*:+ $*}" >>inventory.ini
}

# Once the hosts are made: the documented group variables after them.
finish_inventory() {
    cat group_vars.ini >>inventory.ini
}

# The hosts the image was put on, once a line, read off ansible-playbook -vvv's output
# (the SSH connection's PUT lines, named by the inventory's host names).
image_puts() { # PLAYBOOK-OUTPUT IMAGE
    sed -n "s|^<\([^>]*\)> PUT .*/$(basename "$2") TO .*|\1|p" "$1" | sort
}
