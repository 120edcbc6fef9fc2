#!/bin/bash
# The Ansible collection, installed from the build's tarball, rolls the
# shipped image out to several hosts at once: each host a throwaway overlay of
# a fleet system's root (target_root.sh), reached through Ansible's chroot
# connection inside the sandbox, with the real dpkg, apt and installer in it.
# Hosts: a fresh Debian 11; a Debian 12 whose dpkg locks another process holds
# when the play starts; a Debian 13 already on this version, installed by hand;
# a Debian 12 without libtdb1 whose own (local) repository has it; a Debian 11
# without libtdb1 and without repositories, which must fail alone and with the
# installer's message; a Debian 12 with a newer agent; a fresh Debian 13 for
# check mode; and, with this machine's Ansible, five more fresh hosts: which
# hosts the image travels to is counted (Ansible's -vvv PUT lines), and a site
# mirror (an HTTP server on 127.0.0.1) serves it to the hosts that fetch it.
# The controller is this machine's Ansible and, each in a root of its own,
# Debian 11's and 13's; none has dpkg-deb, and the image lies on a noexec
# mount there, as on a controller that cannot run it.
source "$(dirname "$0")/../e2e/lib.sh"
# What read_result fills in.
declare first newer version damaged timed_out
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

roll_out() { # [--root CONTROLLER-ROOT]
    sandboxed "$@" --ro "$(dirname "$ROOT11")" --ro "$(dirname "$COLLECTION_TARBALL")" --cwd /tmp/work -- bash -c '
    ansible --version | head -n 1 >"$OUT/ansible_version"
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
    without_libtdb1() { # NAME
        chroot "$hosts/$1" dpkg --purge libtdb1 >/dev/null
    }
    make_host fresh "$ROOT11"
    make_host busy "$ROOT12"
    make_host current "$NEWEST_ROOT"
    make_host from_repo "$ROOT12"
    make_host isolated "$ROOT11"
    make_host newer "$ROOT12"
    make_host spare "$NEWEST_ROOT"
    fleet=""
    for n in $(seq "$FLEET_HOSTS"); do
        make_host "fleet$n" "$ROOT12"
        fleet="$fleet fleet$n"
    done

    mkdir "$hosts/current/root/pre"
    cp "$IMAGE" "$hosts/current/root/pre/installer.run"
    cp agent.conf "$hosts/current/root/pre/.agent.conf"
    chroot "$hosts/current" sh -c "cd /root/pre && ./installer.run install" >"$OUT/preinstall" 2>&1
    rm -rf "$hosts/current/root/pre" "$hosts/current$STAGED_CONFIG"

    repo=$hosts/from_repo/srv/repo
    mkdir -p "$repo"
    mv "$hosts"/from_repo/var/cache/apt/archives/libtdb1_*.deb "$repo"
    (cd "$repo" && dpkg-scanpackages . >Packages 2>/dev/null)
    without_libtdb1 from_repo
    echo "deb [trusted=yes] file:/srv/repo ./" >"$hosts/from_repo/etc/apt/sources.list"
    without_libtdb1 isolated
    rm -f "$hosts"/isolated/var/cache/apt/archives/*.deb
    for host in from_repo isolated; do chroot "$hosts/$host" apt-get update -qq >/dev/null 2>&1; done
    fake_package morrowlin-tesserak 6.9.7-1
    cp /tmp/fake.deb "$hosts/newer/tmp/" && chroot "$hosts/newer" dpkg -i /tmp/fake.deb >/dev/null

    # A controller that could not run the image or read a package if it tried.
    mkdir -p /srv/rollout && mount -t tmpfs -o noexec rollout /srv/rollout
    cp "$IMAGE" agent.conf /srv/rollout/
    rm -f /usr/bin/dpkg-deb
    /srv/rollout/$(basename "$IMAGE") help >/dev/null 2>&1 || echo cannot >"$OUT/controller_runs_image"

    play() { # NAME ANSIBLE-PLAYBOOK-ARGS...
        local name=$1 started=$EPOCHREALTIME
        shift
        ANSIBLE_NOCOLOR=1 ansible-playbook -v -f 10 -i inventory.yml "$playbook" \
            -e morrowlin_tesserak_config=/srv/rollout/agent.conf "$@" >"$OUT/$name" 2>&1
        awk -v s="$started" -v e="$EPOCHREALTIME" "BEGIN { printf \"%.1f\n\", e - s }" >"$OUT/$name.seconds"
        # Each host: changed, ok or failed.
        awk "\$2 == \":\" && \$3 ~ /^ok=/ { split(\$4, c, \"=\"); split(\$6, f, \"=\");
             print \$1, (f[2] > 0 ? \"failed\" : (c[2] > 0 ? \"changed\" : \"ok\")) }" "$OUT/$name" |
            sort >"$OUT/$name.recap"
        image_puts "$OUT/$name" "$IMAGE" >"$OUT/$name.puts"
    }
    from_controller=(-e "morrowlin_tesserak_installer=/srv/rollout/$(basename "$IMAGE")")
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

    cp "$HOLD_DPKG_LOCKS" "$hosts/busy/usr/local/bin/hold_dpkg_locks"
    # Taken as the play starts installing there (its private directory appears),
    # and let go 8 s after apt or the installer on that host started waiting for
    # them, however slowly the steps in between ran.
    (for _ in $(seq 2400); do
        compgen -G "$hosts/busy/root/morrowlin-tesserak.*" >/dev/null && break
        sleep 0.05
    done
    chroot "$hosts/busy" hold_dpkg_locks 300 & locks=$!
    # (Read off /proc: the controller roots have no procps.)
    for _ in $(seq 3000); do
        for process in /proc/[0-9]*; do
            [ "$(readlink "$process/root" 2>/dev/null)" = "$hosts/busy" ] &&
                tr "\0" " " <"$process/cmdline" 2>/dev/null | grep -q -E "apt-get satisfy|installer.run install" &&
                break 2
        done
        sleep 0.1
    done
    sleep 8
    kill "$locks") &
    holder=$!
    play first -vvv -e "rollout_hosts=agents:!spare:!newer" -e rollout_batch=10 --diff "${from_controller[@]}"
    wait "$holder"
    hosts_report first fresh busy current from_repo isolated
    # In batches of two: the failing host comes last, alone in its batch.
    play second -vvv -e "rollout_hosts=agents:!spare:!newer" -e rollout_batch=2 "${from_controller[@]}"
    # Another configuration on one host: only that one is installed again.
    echo "address = elsewhere.example" >"$hosts/current/usr/share/morrowlin-tesserak/etc/agent.conf"
    play config -e "rollout_hosts=agents:!spare:!newer:!isolated" "${from_controller[@]}"
    play config_again -e "rollout_hosts=agents:!spare:!newer:!isolated" "${from_controller[@]}"
    hosts_report config current
    play newer -vvv -e rollout_hosts=newer "${from_controller[@]}"
    play newer_again -e rollout_hosts=newer "${from_controller[@]}"
    hosts_report newer newer
    play downgrade -e rollout_hosts=newer -e morrowlin_tesserak_allow_downgrade=true "${from_controller[@]}"
    hosts_report downgrade newer
    play check --check -vvv -e rollout_hosts=spare "${from_controller[@]}"
    hosts_report check spare
    play purge -e morrowlin_tesserak_state=absent -e rollout_hosts=fresh
    play purge_again -e morrowlin_tesserak_state=absent -e rollout_hosts=fresh
    hosts_report purge fresh
    # Out of time while another package manager holds the locks: apt and then the
    # installer wait, and the installer is told to stop at the limit.
    DPKG_ADMINDIR=$hosts/fresh/var/lib/dpkg "$HOLD_DPKG_LOCKS" 120 /tmp/fresh_held & locks=$!
    until [ -e /tmp/fresh_held ]; do sleep 0.05; done
    play timeout -e rollout_hosts=fresh -e morrowlin_tesserak_install_timeout=3 "${from_controller[@]}"
    kill "$locks"
    hosts_report timeout fresh
    if [ "$FLEET_HOSTS" -gt 0 ]; then
        # A host whose agent was purged by hand, behind the role'\''s back: that one alone gets the image.
        chroot "$hosts/fleet1" dpkg --purge morrowlin-tesserak >/dev/null 2>&1
        play by_hand -vvv -e "rollout_hosts=agents:!spare:!newer:!isolated:!fresh" "${from_controller[@]}"
        hosts_report by_hand fleet1
        # The site mirror: hosts download the image themselves and check its digest.
        mkdir /tmp/mirror && cp "$IMAGE" /tmp/mirror/installer.run && head -c 1000 "$IMAGE" >/tmp/mirror/damaged.run
        ip link set lo up
        (cd /tmp/mirror && exec /usr/bin/python3 -m http.server --bind 127.0.0.1 8080 2>"$OUT/mirror.log") &
        # A server that does not come up fails the plays below, it does not hang the test.
        for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null && break; sleep 0.1; done
        digest=$(sha256sum "$IMAGE" | cut -d " " -f 1)
        for host in fleet2 fleet3 fleet4; do chroot "$hosts/$host" dpkg --purge morrowlin-tesserak >/dev/null 2>&1; done
        mirror=(-e morrowlin_tesserak_installer_url=http://127.0.0.1:8080/installer.run -e "morrowlin_tesserak_installer_sha256=$digest")
        play mirror -vvv -e "rollout_hosts=$(echo $fleet | tr " " ,)" "${mirror[@]}"
        grep -c "GET /installer.run" "$OUT/mirror.log" >"$OUT/mirror.downloads"
        hosts_report mirror $fleet
        play mirror_again -e "rollout_hosts=$(echo $fleet | tr " " ,)" "${mirror[@]}"
        grep -c "GET /installer.run" "$OUT/mirror.log" >"$OUT/mirror_again.downloads"
        chroot "$hosts/fleet5" dpkg --purge morrowlin-tesserak >/dev/null 2>&1
        play mirror_damaged -e rollout_hosts=fleet5 -e morrowlin_tesserak_installer_url=http://127.0.0.1:8080/damaged.run \
            -e "morrowlin_tesserak_installer_sha256=$digest"
        hosts_report mirror_damaged fleet5
    fi
    cat "$OUT"/first "$OUT"/second "$OUT"/config "$OUT"/check | grep -c "$secret" >"$OUT/secret_shown"
    ls -d /tmp/morrowlin-tesserak.* 2>/dev/null | wc -l >"$OUT/controller_left"'
}

check_rollout() { # CONTROLLER
    installed="installed $AGENT_DEB_VERSION; apt-get check 0; config same 600; left 0"
    local fleet_recap="" fleet_ok="" fleet_hosts="" n
    for n in $(seq "$FLEET_HOSTS"); do
        fleet_recap+="fleet$n changed"$'\n' fleet_ok+="fleet$n ok"$'\n' fleet_hosts+="fleet$n"$'\n'
    done
    case_ "$1: first run: the hosts installed at once, the one without a repository fails alone"
    read_result first first
    # The host installed by hand has no record of the role's yet: it is installed once more.
    expect_result "recap" $'busy changed\ncurrent changed\n'"$fleet_recap"$'fresh changed\nfrom_repo changed\nisolated failed\n' first.recap
    printf -v hosts '%s\n' "fresh: $installed" "busy: $installed" "current: $installed" \
        "from_repo: $installed" "isolated: none; apt-get check 0; config none; left 0"
    expect_result "hosts" "$hosts" first.hosts
    expect_result "the image travelled once to each of them" \
        $'busy\ncurrent\n'"$fleet_hosts"$'fresh\nfrom_repo\nisolated\n' first.puts
    # apt, which brings the dependencies first, waits for the holder, or else the installer does.
    waited=$(awk '/^(ok|changed): \[busy\] => \{$/ { result = 1; satisfy = 0 }
                  result && /"satisfy",$/ { satisfy = 1 }
                  result && satisfy && /"delta": / { gsub(/[",]/, "", $2); split($2, t, ":"); print t[1] * 3600 + t[2] * 60 + int(t[3]) }
                  /^}$/ { result = 0 }' "$OUT/first")
    [[ "$first" == *"Waiting for another package manager to finish (unattended-upgr, process"* ]] && waited=25
    expect_eq "the busy host waited for the lock holder" 1 $((${waited:-0} >= 5))
    expect_contains "the failed host's reason" "$first" \
        "morrowlin-tesserak $AGENT_DEB_VERSION not installed: a dependency of the package is missing and the host's repositories could not provide it; nothing installed (status 69)"
    expect_contains "with the installer's own last line" "$first" "The package needs libtdb1, which is not installed."
    expect_contains "and where the host keeps its record" "$first" \
        "The host keeps the record in /var/log/morrowlin-tesserak/installer.log"
    echo "$1: first run, $((5 + FLEET_HOSTS)) hosts: $(cat "$OUT/first.seconds") s"

    case_ "$1: second run: nothing changes, nothing travels to a host that has the agent"
    expect_result "recap" $'busy ok\ncurrent ok\n'"$fleet_ok"$'fresh ok\nfrom_repo ok\nisolated failed\n' second.recap
    expect_result "the image went only to the host still without the agent" $'isolated\n' second.puts
    echo "$1: second run, $((5 + FLEET_HOSTS)) hosts: $(cat "$OUT/second.seconds") s"

    case_ "$1: a changed configuration reaches the one host that has another"
    expect_result "recap" $'busy ok\ncurrent changed\n'"$fleet_ok"$'fresh ok\nfrom_repo ok\n' config.recap
    expect_result "then nothing changes" $'busy ok\ncurrent ok\n'"$fleet_ok"$'fresh ok\nfrom_repo ok\n' config_again.recap
    expect_result "host" "current: $installed"$'\n' config.hosts

    case_ "$1: a newer agent is kept, unless a rollback is asked for"
    expect_result "recap" $'newer failed\n' newer.recap
    expect_result "again" $'newer failed\n' newer_again.recap
    expect_result "refused before the image travelled" "" newer.puts
    read_result newer newer
    expect_contains "says why" "$newer" "a newer version 6.9.7-1 is installed; nothing changed"
    expect_result "host unchanged" $'newer: installed 6.9.7-1; apt-get check 0; config none; left 0\n' newer.hosts
    expect_result "rolled back on purpose" $'newer changed\n' downgrade.recap
    expect_result "host" "newer: $installed"$'\n' downgrade.hosts

    case_ "$1: check mode on a fresh host reports the change and makes none"
    expect_result "recap" $'spare changed\n' check.recap
    expect_result "host" $'spare: none; apt-get check 0; config none; left 0\n' check.hosts
    expect_result "no image travelled" "" check.puts

    case_ "$1: absent purges, then is ok"
    expect_result "recap" $'fresh changed\n' purge.recap
    expect_result "second recap" $'fresh ok\n' purge_again.recap
    expect_result "host" $'fresh: none; apt-get check 0; config none; left 0\n' purge.hosts

    case_ "$1: a host out of time fails, naming the time limit, with nothing installed"
    expect_result "recap" $'fresh failed\n' timeout.recap
    read_result timed_out timeout
    expect_contains "the message" "$timed_out" "did not finish within morrowlin_tesserak_install_timeout, 3 s"
    expect_result "host" $'fresh: none; apt-get check 0; config none; left 0\n' timeout.hosts

    case_ "$1: secrets"
    expect_result "the configuration's secret line never shows in Ansible's output" $'0\n' secret_shown
    expect_result "no private directory stays on the controller" $'0\n' controller_left
    expect_result "the controller could not have run the image" $'cannot\n' controller_runs_image

    [ "$FLEET_HOSTS" -gt 0 ] || return 0
    case_ "$1: an agent purged by hand is installed again, and only there does the image travel"
    expect_result "image" $'fleet1\n' by_hand.puts
    expect_result "host" "fleet1: $installed"$'\n' by_hand.hosts

    case_ "$1: a site mirror: each host that needs the image downloads it once, checked"
    expect_result "the three purged hosts downloaded it, once each" $'3\n' mirror.downloads
    expect_result "nothing came from the controller" "" mirror.puts
    printf -v hosts "%s: $installed\n" $(seq -f "fleet%g" "$FLEET_HOSTS")
    expect_result "hosts" "$hosts" mirror.hosts
    expect_result "a second run downloads nothing more" $'3\n' mirror_again.downloads
    expect_result "and changes nothing" "$fleet_ok" mirror_again.recap
    expect_result "a download that does not match the digest fails" $'fleet5 failed\n' mirror_damaged.recap
    read_result damaged mirror_damaged
    expect_contains "naming the checksum" "$damaged" "checksum"
    expect_result "and installs nothing, leaving nothing" $'fleet5: none; apt-get check 0; config none; left 0\n' \
        mirror_damaged.hosts
}

for controller in ${CONTROLLERS:-this bullseye trixie}; do
    new_results
    root=()
    # The scale and the mirror: with this machine's Ansible; the other two roll out to the seven.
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
        controller_root=$("$SOURCE_DIR/tools/debian-root.sh" controller "$controller" ansible dpkg-dev python3-cffi-backend) || {
            case_ "$controller controller"
            fail_ "no root for $controller"
            continue
        }
        root=(--root "$controller_root")
    fi
    roll_out ${root[@]+"${root[@]}"}
    read_result version ansible_version
    check_rollout "${version%$'\n'} on ${controller/this/this machine}"
done

finish
