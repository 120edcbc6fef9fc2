#!/bin/bash
# The Ansible collection, installed from the build's tarball, rolls the
# shipped image out to many hosts at once: each host a throwaway overlay of a
# fleet system's root (target_root.sh), reached through Ansible's chroot
# connection inside the sandbox, with the real dpkg, apt and installer in it.
# Each host is one case, prepared once, with its own variables where the case
# needs them, so that a few runs of the playbook cover them all:
#   fresh       a fresh Debian 11
#   busy        a Debian 12 whose dpkg locks another process holds when the
#               installer starts there
#   current     the newest system, already on this version, installed by hand
#   from_repo   a Debian 12 without libtdb1, whose own (local) repository has it
#   isolated    a Debian 11 without libtdb1 and without repositories: the
#               installer refuses (status 69), alone, with its message
#   newer       a Debian 12 with a newer agent: refused before the image travels
#   rollback    the same, with morrowlin_tesserak_allow_downgrade
#   purged      the newest system with the agent, and morrowlin_tesserak_state absent
#   stuck       a Debian 12 whose locks stay held, with a 3 s time limit
#   spare       the newest system, fresh, for check mode
#   unfit       the same, given both an image and a URL: refused, saying why
#   bad_installer, b1, bad_probe, b2, b3, b4: batches of two that stop at the
#               first batch with a failure, whether the installer fails there
#               or the host cannot even tell its package state
# With this machine's Ansible also five more fresh hosts (fleet1-5); the
# publisher's signature: an unsigned, a changed, another key's and a legacy-
# signed image refused on the controller before anything travels, and a key
# rotation (sig); and a site mirror (an HTTP server on 127.0.0.1) that four
# more (m1-m3, and damaged, given a cut copy) download the image from, its
# digest taken from the publisher's signed SHA256SUMS there, which a changed
# copy of (tampered) refuses before any download. A mixed fleet (the fleet
# guide's command): an amd64 host, an arm64 one (an arm64 Debian 12 root under
# qemu-user-static) and one that says it is riscv64, each given its own image
# or refused before any copy. Which hosts the image
# travels to is counted (Ansible's -vvv PUT lines). The controller is this
# machine's Ansible and, each in a root of its own, Debian 11's and 13's; none
# has dpkg-deb, and the image lies on a noexec mount there, as on a controller
# that cannot run it.
source "$(dirname "$0")/../e2e/lib.sh"
# What read_result fills in.
declare first version damaged refused checked again report
export IMAGE SOURCE_DIR HOLD_DPKG_LOCKS

for release in bullseye:11 bookworm:12 trixie:13; do
    root=$("$SOURCE_DIR/tests/portability/target_root.sh" "${release%%:*}") || {
        case_ "Debian ${release#*:} root"
        fail_ "no root for ${release%%:*}"
        finish
        exit
    }
    export "ROOT${release#*:}=$root"
done
if [ -n "${ARM64_IMAGE:-}" ] && [[ " ${CONTROLLERS:-this} " == *" this "* ]]; then
    ARM64_ROOT=$("$SOURCE_DIR/tests/portability/target_root.sh" --arch arm64 bookworm) || ARM64_ROOT=""
    export ARM64_ROOT ARM64_IMAGE
fi

roll_out() { # [--root CONTROLLER-ROOT]
    sandboxed "$@" --ro "$(dirname "$ROOT11")" --ro "$(dirname "$COLLECTION_TARBALL")" --cwd /tmp/work -- bash -c '
    ansible --version >"$OUT/ansible_version"
    source "$SOURCE_DIR/tests/portability/fleet_hosts.sh"
    secret="token = fleet-secret-$RANDOM$RANDOM"
    printf "[server]\naddress = gateway.example\n%s\n" "$secret" >agent.conf
    chmod 0600 agent.conf
    fake_package() { # NAME VERSION: an empty package, as /tmp/fake.deb
        rm -rf /tmp/fake && mkdir -p /tmp/fake/DEBIAN
        printf "Package: %s\nVersion: %s\nArchitecture: amd64\nMaintainer: t <t@t>\nDescription: stand-in\n" "$1" "$2" \
            >/tmp/fake/DEBIAN/control
        dpkg-deb --build /tmp/fake /tmp/fake.deb >/dev/null
    }
    without_libtdb1() { # NAME: and without its package in apt'\''s cache
        chroot "$hosts/$1" dpkg --purge libtdb1 >/dev/null
        rm -f "$hosts/$1"/var/cache/apt/archives/*.deb
    }
    install_by_hand() { # NAME
        mkdir "$hosts/$1/root/pre"
        cp "$IMAGE" "$hosts/$1/root/pre/installer.run"
        cp agent.conf "$hosts/$1/root/pre/.agent.conf"
        chroot "$hosts/$1" sh -c "cd /root/pre && ./installer.run install" >>"$OUT/preinstall" 2>&1
        rm -rf "$hosts/$1/root/pre" "$hosts/$1$STAGED_CONFIG"
    }
    # fresh logs in as root; rollback becomes root with su and its password.
    make_host fresh "$ROOT11" ansible_user=root
    make_host busy "$ROOT12"
    make_host current "$NEWEST_ROOT"
    make_host from_repo "$ROOT12"
    make_host isolated "$ROOT11"
    make_host newer "$ROOT12"
    make_host rollback "$ROOT12" morrowlin_tesserak_allow_downgrade=true ansible_become_method=su \
        ansible_become_password=root-pw-4711
    echo root:root-pw-4711 | chroot "$hosts/rollback" chpasswd
    make_host purged "$NEWEST_ROOT" morrowlin_tesserak_state=absent
    make_host stuck "$ROOT12" morrowlin_tesserak_install_timeout=3
    # A login whose sudo asks for its password, which the play is not given.
    make_host asker "$ROOT12" ansible_user=asker
    chroot "$hosts/asker" useradd --create-home --shell /bin/bash --password "$(openssl passwd -6 asker-pw)" asker
    cp -a "$hosts/asker/home/deploy/.ssh" "$hosts/asker/home/asker/" && chroot "$hosts/asker" chown -R asker: /home/asker/.ssh
    echo "asker ALL=(ALL:ALL) ALL" >"$hosts/asker/etc/sudoers.d/asker"
    # In the inventory, never answering.
    echo "silent ansible_host=127.0.0.250" >>inventory.ini
    make_host spare "$NEWEST_ROOT"
    make_host unfit "$NEWEST_ROOT" "morrowlin_tesserak_installer_url=http://127.0.0.1:8080/$IMAGE_NAME"
    make_host bad_installer "$ROOT12"
    make_host b1 "$ROOT12"
    make_host bad_probe "$ROOT12"
    for n in 2 3 4; do make_host "b$n" "$ROOT12"; done
    functional=fresh,busy,current,from_repo,isolated,newer,rollback,purged,stuck,asker,silent
    for n in $(seq "$FLEET_HOSTS"); do
        make_host "fleet$n" "$ROOT12"
        functional="$functional,fleet$n"
    done
    if [ "$FLEET_HOSTS" -gt 0 ]; then
        for host in m1 m2 m3; do make_host "$host" "$ROOT12" "morrowlin_tesserak_installer_url=http://127.0.0.1:8080/$IMAGE_NAME"; done
        make_host damaged "$ROOT12" "morrowlin_tesserak_installer_url=http://127.0.0.1:8080/damaged.run"
        make_host tampered "$ROOT12" "morrowlin_tesserak_installer_url=http://127.0.0.1:8080/tampered/$IMAGE_NAME"
        make_host sig "$ROOT12"
        make_host swapped "$ROOT12"
        make_host mixed "$ROOT12" "morrowlin_tesserak_installer_url=http://127.0.0.1:8080/mixed/$IMAGE_NAME"
        make_host huge "$ROOT12" "morrowlin_tesserak_installer_url=http://127.0.0.1:8080/huge/$IMAGE_NAME"
        if [ -n "${ARM64_ROOT:-}" ]; then
            make_host amd "$ROOT12"
            # Root logs in: run through the emulator, sudo gets no set-user-ID (the kernel
            # grants it to what binfmt_misc hands over only with a flag Debian does not set).
            make_host arm "$ARM64_ROOT" ansible_user=root
            make_host odd "$ROOT12"
            mv "$hosts/odd/usr/bin/dpkg" "$hosts/odd/usr/bin/dpkg.real"
            printf "#!/bin/sh\n[ \"\$1\" != --print-architecture ] || { echo riscv64; exit 0; }\nexec dpkg.real \"\$@\"\n" \
                >"$hosts/odd/usr/bin/dpkg"
            chmod 0755 "$hosts/odd/usr/bin/dpkg"
        fi
    fi
    finish_inventory

    install_by_hand current
    install_by_hand purged
    repo=$hosts/from_repo/srv/repo
    mkdir -p "$repo"
    cp "$hosts"/from_repo/var/cache/apt/archives/libtdb1_*.deb "$repo"
    (cd "$repo" && dpkg-scanpackages . >Packages 2>/dev/null)
    without_libtdb1 from_repo
    echo "deb [trusted=yes] file:/srv/repo ./" >"$hosts/from_repo/etc/apt/sources.list"
    without_libtdb1 isolated
    without_libtdb1 bad_installer
    for host in from_repo isolated bad_installer; do chroot "$hosts/$host" apt-get update -qq >/dev/null 2>&1; done
    # A package database that dpkg-query cannot read.
    printf "Package: broken\nStatus: garbled\n\n" >>"$hosts/bad_probe/var/lib/dpkg/status"
    fake_package morrowlin-tesserak 6.9.7-1
    for host in newer rollback; do
        cp /tmp/fake.deb "$hosts/$host/tmp/" && chroot "$hosts/$host" dpkg -i /tmp/fake.deb >/dev/null
    done

    # A controller that could not run the image or read a package if it tried.
    mkdir -p /srv/rollout && mount -t tmpfs -o noexec rollout /srv/rollout
    cp "$IMAGE" "$IMAGE.minisig" /srv/rollout/ && cp agent.conf /srv/rollout/.agent.conf
    rm -f /usr/bin/dpkg-deb
    /srv/rollout/$(basename "$IMAGE") help >/dev/null 2>&1 || echo cannot >"$OUT/controller_runs_image"

    # Each host of play NAME, from its recap: changed, ok or failed.
    recap() { # NAME
        awk "\$2 == \":\" && \$3 ~ /^ok=/ { split(\$4, c, \"=\"); split(\$6, f, \"=\");
             print \$1, (f[2] > 0 ? \"failed\" : (c[2] > 0 ? \"changed\" : \"ok\")) }" "$OUT/$1" |
            sort >"$OUT/$1.recap"
    }
    play() { # NAME ANSIBLE-PLAYBOOK-ARGS...
        local name=$1 started=$EPOCHREALTIME
        shift
        ANSIBLE_NOCOLOR=1 "${documented_command[@]}" -v "$@" >"$OUT/$name" 2>&1
        echo $? >"$OUT/$name.status"
        awk -v s="$started" -v e="$EPOCHREALTIME" "BEGIN { printf \"%.1f\n\", e - s }" >"$OUT/$name.seconds"
        recap "$name"
        image_puts "$OUT/$name" "$IMAGE" >"$OUT/$name.puts"
    }
    # The documented command names the image on the controller; hosts of a mirror are given none.
    from_mirror=(-e morrowlin_tesserak_installer=)
    every_outcome=(-e rollout_batch=100% -e rollout_max_fail_percentage=100)
    # What each host holds: the package, apt'\''s verdict, the configuration, leftovers.
    hosts_report() { # NAME HOST...
        local name=$1 host dir conf
        shift
        for host in "$@"; do
            dir=$hosts/$host conf=$hosts/$host/usr/share/morrowlin-tesserak/etc/agent.conf
            printf "%s: %s; apt-get check %s; config %s; left %s\n" "$host" \
                "$(chroot "$dir" dpkg-query -W -f "\${db:Status-Status} \${Version}" morrowlin-tesserak 2>/dev/null |
                    grep "^installed" || echo none)" \
                "$(chroot "$dir" apt-get check >/dev/null 2>&1; echo $?)" \
                "$(if [ -e "$conf" ]; then cmp -s "$conf" agent.conf && echo -n "same " || echo -n "other "
                   stat -c %a "$conf"; else echo none; fi)" \
                "$(ls -d "$dir"/root/morrowlin-tesserak.* "$dir$STAGED_CONFIG" 2>/dev/null | wc -l)"
        done >"$OUT/$name.hosts"
    }
    # The installer process on HOST, once it runs (read off /proc: the controller roots have no procps).
    installer_on() { # HOST
        local process
        for process in /proc/[0-9]*; do
            [ "$(readlink "$process/root" 2>/dev/null)" = "$hosts/$1" ] &&
                { tr "\0" " " <"$process/cmdline"; } 2>/dev/null | grep -q "^[^ ]*installer\.run install" &&
                echo "${process#/proc/}" && return 0
        done
        return 1
    }

    # busy: its locks are taken as the play starts installing there (its private
    # directory appears), and let go once the installer there sleeps between two
    # looks at them, that is once it has seen them held and said so.
    cp "$HOLD_DPKG_LOCKS" "$hosts/busy/usr/local/bin/hold_dpkg_locks"
    (for _ in $(seq 2400); do
        compgen -G "$hosts/busy/root/morrowlin-tesserak.*" >/dev/null && break
        sleep 0.05
    done
    chroot "$hosts/busy" hold_dpkg_locks 300 & locks=$!
    for _ in $(seq 3000); do
        pid=$(installer_on busy) && [ -n "$pid" ] &&
            case "$(cut -d " " -f 1 "/proc/$pid/syscall" 2>/dev/null)" in 35 | 230) true ;; *) false ;; esac && break
        sleep 0.02
    done
    kill "$locks") &
    holder=$!
    # stuck: held for the whole run.
    DPKG_ADMINDIR=$hosts/stuck/var/lib/dpkg "$HOLD_DPKG_LOCKS" 600 /tmp/stuck_held & stuck_locks=$!
    until [ -e /tmp/stuck_held ]; do sleep 0.05; done
    play first -vvv --diff -e "rollout_hosts=$functional" "${every_outcome[@]}" \
        -e "morrowlin_tesserak_report_dir=$OUT/first_report"
    kill "$stuck_locks"
    wait "$holder"
    hosts_report first fresh busy current from_repo isolated newer rollback purged stuck asker $(seq -f "fleet%g" "$FLEET_HOSTS")

    # Another configuration on one host, an agent purged by hand behind the role'\''s
    # back on another, and the stuck host free: only those three get the image.
    echo "address = elsewhere.example" >"$hosts/current/usr/share/morrowlin-tesserak/etc/agent.conf"
    if [ "$FLEET_HOSTS" -gt 0 ]; then chroot "$hosts/fleet1" dpkg --purge morrowlin-tesserak >/dev/null 2>&1; fi
    play second -vvv -e "rollout_hosts=$functional" "${every_outcome[@]}"
    hosts_report second current stuck $(seq -f "fleet%g" "$FLEET_HOSTS" | head -n 1)
    play third -e "rollout_hosts=$functional" "${every_outcome[@]}"
    play check --check -vvv -e rollout_hosts=spare,fresh,unfit "${every_outcome[@]}"
    hosts_report check spare

    # Batches of two, and the playbook'\''s own failure limit.
    play batch_installer -vvv -e rollout_hosts=bad_installer,b1,b2,b3,b4 -e rollout_batch=2 \
        -e "morrowlin_tesserak_report_dir=$OUT/batch_report"
    hosts_report batch_installer bad_installer b1 b2 b3 b4
    play batch_probe -vvv -e rollout_hosts=bad_probe,b2,b3,b4 -e rollout_batch=2
    hosts_report batch_probe b2 b3 b4

    if [ "$FLEET_HOSTS" -gt 0 ]; then
        # The publisher'\''s signature, checked on the controller before anything travels.
        mkdir /tmp/signed && cd /tmp/signed
        minisign -G -W -p other.pub -s other.key >/dev/null
        signed_copy() { # NAME SIGN-ARGS...: the image as NAME, signed as told (for its release unless -t says)
            local name=$1
            shift
            cp "$IMAGE" "$name.run"
            [ $# -eq 0 ] ||
                minisign -S -t "Morrowlin Tesserak ${AGENT_VERSION%.*} build ${AGENT_VERSION##*.}" "$@" -m "$name.run" >/dev/null
        }
        signed_copy unsigned
        signed_copy changed -s "$SOURCE_DIR/tools/dev-minisign.key"
        printf X | dd of=changed.run bs=1 seek=5000 conv=notrunc 2>/dev/null
        signed_copy other -s other.key
        signed_copy legacy -l -s "$SOURCE_DIR/tools/dev-minisign.key"
        # Signed, but for another release than the one it carries, or in no text at all.
        signed_copy mismatched -s "$SOURCE_DIR/tools/dev-minisign.key" -t "Morrowlin Tesserak 6.9.7 build 1"
        signed_copy latin -s "$SOURCE_DIR/tools/dev-minisign.key" -t $'"'"'Morrowlin Tesserak caf\xe9'"'"'
        cd /tmp/work
        for name in unsigned changed other legacy mismatched latin; do
            play "refused_$name" -vvv -e rollout_hosts=sig -e "morrowlin_tesserak_installer=/tmp/signed/$name.run"
        done
        play refused_floor -vvv -e rollout_hosts=sig -e morrowlin_tesserak_minimum_version=99.0
        # A byte of the image changed on the controller once it was checked: as the host is probed, before the copy.
        (cd /tmp/signed && signed_copy swapped -s "$SOURCE_DIR/tools/dev-minisign.key")
        (for _ in $(seq 600); do
            grep -q "^TASK .*: Look at the agent" "$OUT/swapped" 2>/dev/null && break
            sleep 0.05
        done
        printf X | dd of=/tmp/signed/swapped.run bs=1 seek=5000 conv=notrunc 2>/dev/null) &
        swapper=$!
        play swapped -vvv -e rollout_hosts=swapped -e morrowlin_tesserak_installer=/tmp/signed/swapped.run
        wait "$swapper"
        image_puts "$OUT/swapped" /tmp/signed/swapped.run >"$OUT/swapped.puts"
        hosts_report swapped swapped
        keys="["$(tail -n 1 "$(dirname "$IMAGE")/morrowlin-tesserak.pub")", "$(tail -n 1 /tmp/signed/other.pub)"]"
        play rotation -vvv -e rollout_hosts=sig -e "{"morrowlin_tesserak_publisher_keys": $keys}" \
            -e morrowlin_tesserak_installer=/tmp/signed/other.run
        hosts_report rotation sig

        # The site mirror: hosts download the image themselves and check its digest,
        # which the controller takes from the publisher'\''s signed SHA256SUMS there.
        mkdir -p /tmp/mirror/tampered
        cp "$IMAGE" "$(dirname "$IMAGE")"/SHA256SUMS* /tmp/mirror/ && head -c 1000 "$IMAGE" >/tmp/mirror/damaged.run
        cp /tmp/mirror/SHA256SUMS* "$IMAGE" /tmp/mirror/tampered/
        # The line of the image with its first digit changed.
        sed -i "/  $IMAGE_NAME\$/{s/^0/1/;t;s/^./0/}" /tmp/mirror/tampered/SHA256SUMS
        # Another release'\''s signed SHA256SUMS that lists this image; one of 100 MB, signed.
        mkdir /tmp/mirror/mixed /tmp/mirror/huge
        cp /tmp/mirror/SHA256SUMS "$IMAGE" /tmp/mirror/mixed/
        minisign -S -s "$SOURCE_DIR/tools/dev-minisign.key" -t "Morrowlin Tesserak 6.9.7 build 1" \
            -m /tmp/mirror/mixed/SHA256SUMS >/dev/null
        cp "$IMAGE" /tmp/mirror/huge/ && truncate -s 100M /tmp/mirror/huge/SHA256SUMS
        minisign -S -s "$SOURCE_DIR/tools/dev-minisign.key" -m /tmp/mirror/huge/SHA256SUMS >/dev/null
        (cd /tmp/mirror && exec /usr/bin/python3 -m http.server --bind 127.0.0.1 8080 2>"$OUT/mirror.log") &
        # A server that does not come up fails the plays below, it does not hang the test.
        for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null && break; sleep 0.1; done
        digest=$(sha256sum "$IMAGE" | cut -d " " -f 1)
        play mirror -vvv "${from_mirror[@]}" -e rollout_hosts=m1,m2,m3 "${every_outcome[@]}"
        grep -c "GET /$IMAGE_NAME" "$OUT/mirror.log" >"$OUT/mirror.downloads"
        play mirror_damaged "${from_mirror[@]}" -e rollout_hosts=damaged -e "morrowlin_tesserak_installer_sha256=$digest"
        hosts_report mirror m1 m2 m3 damaged
        # With tampered, whose mirror is another: the reading is that of m1, so tampered is refused.
        play mirror_again "${from_mirror[@]}" -e rollout_hosts=m1,m2,m3,tampered "${every_outcome[@]}"
        grep -c "GET /$IMAGE_NAME" "$OUT/mirror.log" >"$OUT/mirror_again.downloads"
        play mirror_tampered "${from_mirror[@]}" -e rollout_hosts=tampered
        grep -c "GET /tampered/$IMAGE_NAME" "$OUT/mirror.log" >"$OUT/mirror_tampered.downloads"
        hosts_report mirror_tampered tampered
        play mirror_mixed "${from_mirror[@]}" -e rollout_hosts=mixed
        play mirror_huge "${from_mirror[@]}" -e rollout_hosts=huge
        grep -c "GET /huge/$IMAGE_NAME" "$OUT/mirror.log" >"$OUT/mirror_huge.downloads"
        hosts_report mirror_refused mixed huge

        if [ -n "${ARM64_ROOT:-}" ]; then
            # The fleet guide'\''s command for a fleet of both architectures.
            arches_command=$(documented_block sh "installer-arm64" | sed "s/\\\\$//" | tr "\n" " ")
            cp "$ARM64_IMAGE" "$ARM64_IMAGE.minisig" /srv/rollout/
            ANSIBLE_NOCOLOR=1 eval "$arches_command -vvv -e rollout_hosts=amd,arm,odd ${every_outcome[*]}" >"$OUT/arches" 2>&1
            recap arches
            { image_puts "$OUT/arches" "$IMAGE"; echo --; image_puts "$OUT/arches" "$ARM64_IMAGE"; } >"$OUT/arches.puts"
            hosts_report arches amd arm odd
            chroot "$hosts/arm" dpkg-query -W -f "\${Architecture}" morrowlin-tesserak >"$OUT/arches.arm" 2>&1
        fi
    fi
    cat "$OUT"/first "$OUT"/second "$OUT"/check | grep -c "$secret" >"$OUT/secret_shown"
    ls -d /tmp/morrowlin-tesserak.* 2>/dev/null | wc -l >"$OUT/controller_left"'
}

check_rollout() { # CONTROLLER
    installed="installed $AGENT_DEB_VERSION; apt-get check 0; config same 600; left 0"
    nothing="none; apt-get check 0; config none; left 0"
    local fleet_changed="" fleet_ok="" fleet_hosts="" fleet_report="" fleet1_put="" fleet1_report="" n
    for n in $(seq "$FLEET_HOSTS"); do
        fleet_changed+="fleet$n changed"$'\n' fleet_ok+="fleet$n ok"$'\n' fleet_hosts+="fleet$n"$'\n'
        fleet_report+="fleet$n: $installed"$'\n'
    done
    if [ "$FLEET_HOSTS" -gt 0 ]; then
        fleet1_put=$'fleet1\n' fleet1_report="fleet1: $installed"$'\n'
    fi
    case_ "$1: first run: each host as its case asks, failures alone"
    read_result first first
    expect_result "recap" $'asker failed\nbusy changed\ncurrent changed\n'"$fleet_changed"$'fresh changed\nfrom_repo changed\nisolated failed\nnewer failed\npurged changed\nrollback changed\nsilent failed\nstuck failed\n' first.recap
    # fresh logged in as root, rollback became root with su, the others with sudo.
    printf -v hosts '%s\n' "fresh: $installed" "busy: $installed" "current: $installed" \
        "from_repo: $installed" "isolated: $nothing" "newer: installed 6.9.7-1; apt-get check 0; config none; left 0" \
        "rollback: $installed" "purged: $nothing" "stuck: $nothing" "asker: $nothing"
    expect_result "hosts" "$hosts$fleet_report" first.hosts
    # The host installed by hand has no record of the role's yet: it is installed once more.
    expect_result "the image travelled once to each host that needed it, never to the newer one" \
        $'busy\ncurrent\n'"$fleet_hosts"$'fresh\nfrom_repo\nisolated\nrollback\nstuck\n' first.puts
    expect_contains "the busy host's installer waited for the lock holder" "$first" \
        "Waiting for another package manager to finish (unattended-upgr, process"
    expect_contains "the failed host's reason" "$first" \
        "morrowlin-tesserak $AGENT_DEB_VERSION not installed: a dependency of the package is missing and the host's repositories could not provide it; nothing installed (status 69)"
    expect_contains "with the installer's own last line" "$first" "The package needs libtdb1, which is not installed."
    expect_contains "and where the host keeps its record" "$first" \
        "The host keeps the record in $INSTALLER_RECORD"
    expect_contains "a newer agent is kept, saying why" "$first" "a newer version 6.9.7-1 is installed; nothing changed"
    expect_contains "a host out of time fails, naming the time limit" "$first" \
        "did not finish within morrowlin_tesserak_install_timeout, 3 s"
    expect_contains "a sudo that asks for a password the play lacks, saying how to give it" "$first" \
        "the host asks for a password to become root with sudo, and the play was given none: give it with --ask-become-pass or ansible_become_password"
    expect_contains "a host that does not answer is not current" "$first" "the host did not answer:"
    read_result report first_report/fleet-report.csv
    expect_contains "the report: a host installed, with its version" "$report" $'fresh,'"$AGENT_DEB_VERSION"$',installed,,\r\n'
    expect_contains "a failure with the installer's reason" "$report" \
        "isolated,,failed,morrowlin-tesserak $AGENT_DEB_VERSION not installed: a dependency of the package is missing"
    expect_contains "and where the host keeps its record" "$report" "(status 69),$INSTALLER_RECORD"$'\r\n'
    expect_contains "a host that did not answer, in SSH's own last words" "$report" "silent,,failed,the host did not answer: "
    expect_contains "in one line" "$report" $'ssh: connect to host 127.0.0.250 port 22: Connection refused,\r\n'
    expect_contains "a refusal, the version kept" "$report" $'newer,6.9.7-1,refused,'
    expect_contains "a purge" "$report" $'purged,,purged,,\r\n'
    read_result report first_report/fleet-report.md
    expect_contains "and the same table in Markdown" "$report" "| stuck |  | failed | morrowlin-tesserak $AGENT_DEB_VERSION not installed: the installer did not finish"
    echo "$1: first run, $((11 + FLEET_HOSTS)) hosts: $(cat "$OUT/first.seconds") s"

    case_ "$1: second run: only the hosts that changed since get the image"
    # current: another configuration; stuck: free now; fleet1: purged by hand.
    expect_result "recap" $'asker failed\nbusy ok\ncurrent changed\n'"${fleet_ok/fleet1 ok/fleet1 changed}"$'fresh ok\nfrom_repo ok\nisolated failed\nnewer failed\npurged ok\nrollback ok\nsilent failed\nstuck changed\n' second.recap
    expect_result "the image went only there, and to the host still without the agent" \
        $'current\n'"$fleet1_put"$'isolated\nstuck\n' second.puts
    expect_result "hosts" "current: $installed"$'\n'"stuck: $installed"$'\n'"$fleet1_report" second.hosts
    echo "$1: second run, $((11 + FLEET_HOSTS)) hosts: $(cat "$OUT/second.seconds") s"

    case_ "$1: third run: nothing changes"
    expect_result "recap" $'asker failed\nbusy ok\ncurrent ok\n'"$fleet_ok"$'fresh ok\nfrom_repo ok\nisolated failed\nnewer failed\npurged ok\nrollback ok\nsilent failed\nstuck ok\n' third.recap
    echo "$1: third run, $((11 + FLEET_HOSTS)) hosts: $(cat "$OUT/third.seconds") s"

    case_ "$1: check mode on a fresh host reports the change and makes none; variables that cannot work are refused"
    expect_result "recap" $'fresh ok\nspare changed\nunfit failed\n' check.recap
    expect_result "host" "spare: $nothing"$'\n' check.hosts
    expect_result "no image travelled" "" check.puts
    read_result checked check
    expect_contains "a host given both an image and a URL is refused, saying what the role needs" "$checked" \
        "present needs exactly one of morrowlin_tesserak_installer"

    case_ "$1: every host looked at at once, then batches of two that stop at the first batch with a failure"
    expect_result "the installer fails on one host: its batch ends the play" \
        $'b1 changed\nb2 ok\nb3 ok\nb4 ok\nbad_installer failed\n' batch_installer.recap
    expect_result "with a failed status" $'2\n' batch_installer.status
    expect_result "the image reached only that batch" $'b1\nbad_installer\n' batch_installer.puts
    printf -v hosts '%s\n' "bad_installer: $nothing" "b1: $installed" "b2: $nothing" "b3: $nothing" "b4: $nothing"
    expect_result "later hosts stay untouched" "$hosts" batch_installer.hosts
    read_result report batch_report/fleet-report.csv
    expect_contains "the report says which hosts the batches never reached" "$report" \
        $'b2,,not reached,the batches stopped before it,\r\nb3,,not reached,'
    expect_result "a host whose package database cannot be read fails in its batch" \
        $'b2 changed\nb3 ok\nb4 ok\nbad_probe failed\n' batch_probe.recap
    read_result refused batch_probe
    expect_contains "naming dpkg-query's status and error" "$refused" \
        "dpkg-query could not read the package database on the host (status 2): dpkg-query: error: parsing file"
    printf -v hosts '%s\n' "b2: $installed" "b3: $nothing" "b4: $nothing"
    expect_result "and no host is touched after its batch" "$hosts" batch_probe.hosts

    case_ "$1: secrets"
    expect_result "the configuration's secret line never shows in Ansible's output" $'0\n' secret_shown
    expect_result "no private directory stays on the controller" $'0\n' controller_left
    expect_result "the controller could not have run the image" $'cannot\n' controller_runs_image

    [ "$FLEET_HOSTS" -gt 0 ] || return 0
    case_ "$1: the publisher's signature is checked on the controller before anything travels"
    local name refused
    for name in unsigned changed other legacy mismatched latin floor; do
        expect_result "$name: refused" $'sig failed\n' "refused_$name.recap"
        expect_result "$name: the image went nowhere" "" "refused_$name.puts"
    done
    read_result refused refused_unsigned
    expect_contains "an unsigned image, saying so" "$refused" "it has no signature"
    read_result refused refused_changed
    expect_contains "a changed byte, naming the key" "$refused" \
        "is not the publisher's: it does not match its signature by key 3407BCEB6AAAEED4: it was changed after it was signed"
    read_result refused refused_other
    expect_contains "another key's, naming both" "$refused" ", which is not a publisher key (trusted: 3407BCEB6AAAEED4)"
    read_result refused refused_legacy
    expect_contains "a legacy signature" "$refused" "is of minisign's legacy kind, which is not accepted"
    read_result refused refused_mismatched
    expect_contains "a signature for another release, with both texts" "$refused" \
        "its signature's trusted comment 'Morrowlin Tesserak 6.9.7 build 1' names another release than the package it carries, $AGENT_DEB_VERSION"
    read_result refused refused_latin
    expect_contains "a signature that is no text" "$refused" "its trusted comment is not UTF-8 text"
    read_result refused refused_floor
    expect_contains "an image older than the admin's floor" "$refused" \
        "not installed: it is older than 99.0, the oldest release that morrowlin_tesserak_minimum_version allows"
    expect_contains "each said to have reached no host" "$refused" "; nothing was sent to any host"
    expect_result "an image changed after the check travels, and fails there" $'swapped failed\n' swapped.recap
    expect_result "once" $'swapped\n' swapped.puts
    read_result refused swapped
    expect_contains "naming both digests, unrun" "$refused" "the verified one $(sha256sum "$IMAGE" | cut -c 1-64); it was removed, not run"
    expect_result "and the host keeps nothing" "swapped: $nothing"$'\n' swapped.hosts
    expect_result "during a key rotation, the second key's image installs" $'sig changed\n' rotation.recap
    expect_result "host" "sig: $installed"$'\n' rotation.hosts

    case_ "$1: a site mirror: each host that needs the image downloads it once, checked"
    expect_result "the three hosts downloaded it, once each, its digest from the signed SHA256SUMS" $'3\n' \
        mirror.downloads
    expect_result "nothing came from the controller" "" mirror.puts
    expect_result "recap" $'m1 changed\nm2 changed\nm3 changed\n' mirror.recap
    expect_result "a download that does not match a digest given fails" $'damaged failed\n' mirror_damaged.recap
    printf -v hosts '%s\n' "m1: $installed" "m2: $installed" "m3: $installed" "damaged: $nothing"
    expect_result "hosts, the failed download installing nothing" "$hosts" mirror.hosts
    read_result damaged mirror_damaged
    expect_contains "the damaged download is named by its checksum" "$damaged" "checksum"
    expect_result "a changed SHA256SUMS fails" $'tampered failed\n' mirror_tampered.recap
    expect_result "before any download" $'0\n' mirror_tampered.downloads
    read_result refused mirror_tampered
    expect_contains "saying why" "$refused" "SHA256SUMS is not the publisher's"
    expect_result "and installs nothing" "tampered: $nothing"$'\n' mirror_tampered.hosts
    expect_result "a second run downloads nothing more" $'3\n' mirror_again.downloads
    expect_result "and changes nothing" $'m1 ok\nm2 ok\nm3 ok\ntampered failed\n' mirror_again.recap
    read_result again mirror_again
    expect_contains "a host that names another image than the play's first is refused, saying why" "$again" \
        "names, not this host's"
    expect_result "another release's SHA256SUMS: the download is refused on the host" $'mixed failed\n' \
        mirror_mixed.recap
    read_result refused mirror_mixed
    expect_contains "naming both releases" "$refused" \
        "its signature's trusted comment 'Morrowlin Tesserak 6.9.7 build 1' names another release than the package it carries, $AGENT_DEB_VERSION"
    expect_result "a SHA256SUMS of 100 MB is refused" $'huge failed\n' mirror_huge.recap
    read_result refused mirror_huge
    expect_contains "naming the limit, before any download" "$refused" "SHA256SUMS could not be fetched: it is larger than 65536 bytes"
    expect_result "no host downloaded from there" $'0\n' mirror_huge.downloads
    printf -v hosts '%s\n' "mixed: $nothing" "huge: $nothing"
    expect_result "and neither host keeps anything" "$hosts" mirror_refused.hosts

    [ -n "${ARM64_ROOT:-}" ] || return 0
    case_ "$1: a fleet of both architectures, each host its own image; a third refused before any copy"
    expect_result "recap" $'amd changed\narm changed\nodd failed\n' arches.recap
    expect_result "the amd64 image went to the amd64 host, the arm64 one to the arm64 host" $'amd\n--\narm\n' arches.puts
    expect_result "the arm64 host has the arm64 package" "arm64" arches.arm
    printf -v hosts '%s\n' "amd: $installed" "arm: $installed" "odd: $nothing"
    expect_result "hosts" "$hosts" arches.hosts
    read_result refused arches
    expect_contains "the third architecture is named" "$refused" \
        "morrowlin-tesserak not installed: this host's architecture is riscv64, and the installer images given are for amd64, arm64; nothing copied"
}

for controller in ${CONTROLLERS:-this bullseye trixie}; do
    new_results
    root=()
    # The scale and the mirror: with this machine's Ansible.
    FLEET_HOSTS=0
    [ "$controller" = this ] && FLEET_HOSTS=5
    export FLEET_HOSTS
    NEWEST_ROOT=$ROOT13
    # Ansible 2.10's modules cannot run on Debian 13's Python (3.13).
    [ "$controller" = bullseye ] && NEWEST_ROOT=$ROOT12
    export NEWEST_ROOT
    if [ "$controller" != this ]; then
        # python3-cffi-backend named: debootstrap does not resolve the virtual
        # packages that python3-cryptography depends on.
        controller_root=$("$SOURCE_DIR/tools/debian-root.sh" controller "$controller" ansible dpkg-dev python3-cffi-backend openssh-client) || {
            case_ "$controller controller"
            fail_ "no root for $controller"
            continue
        }
        root=(--root "$controller_root")
    fi
    roll_out ${root[@]+"${root[@]}"}
    read_result version ansible_version
    check_rollout "${version%%$'\n'*} on ${controller/this/this machine}"
done

finish
