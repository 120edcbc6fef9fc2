# shellcheck shell=bash
# Sourced inside the sandbox by the real-window tests: an X server of the
# sandbox's own (start_x, stop_x) and xdotool helpers that act as a person would.
# shellcheck source=tests/x_server.sh
source "$SOURCE_DIR/tests/x_server.sh"

# A desktop at DESKTOP_SCALE (1, or 2: 192 dpi, as the screen and Xft.dpi say it).
start_desktop() {
    if [ "${DESKTOP_SCALE:-1}" = 2 ]; then
        XVFB_DPI=192 start_x 7 2560x1600x24
        echo "Xft.dpi: 192" | xrdb -merge
    else
        start_x
    fi
}

# Prints the id of the first visible window whose name matches REGEX, waiting up to 30 s.
window() { timeout 30 xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1; }

# True when no visible window's name matches REGEX right now.
no_window() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# Stages the sample .agent.conf, starts the image in the background and waits
# for the setup window: sets image (its process) and win (the window) for the caller.
# shellcheck disable=SC2034
start_wizard() {
    cp "$SAMPLE_CONF" .agent.conf
    "$IMAGE" >"$OUT/stdout" 2>&1 &
    image=$!
    win=$(window "$SETUP_TITLE")
}

# Without a window (it never showed), these fail at once: import would wait for
# a click on the screen, and xdotool would act on whatever has the focus.
press() {
    [ -n "$1" ] || { echo "press $2: no window" >&2; return 1; }
    xdotool windowfocus --sync "$1" key "$2"
}

# Saves a picture of WINDOW as NAME.png in the pictures directory, NAME-2x.png on a desktop at 2x.
# (An older picture may be another user's: it is replaced, not overwritten.)
picture() {
    local name=$2
    [ "${DESKTOP_SCALE:-1}" = 1 ] || name=$name-${DESKTOP_SCALE}x
    [ -n "$1" ] || { echo "picture $name: no window" >&2; return 1; }
    rm -f "$PICTURES/$name.png"
    timeout 30 import -window "$1" "$PICTURES/$name.png"
}

# Whether pgrep ARGS match a process of this sandbox (the same root directory):
# tests run side by side, each with its own dpkg. As the desktop user, the
# polkit sandbox's own PID namespace shows no other processes, and root's
# (dpkg, pkexec) could not be looked into.
here() {
    local pid
    [ "$(id -u)" = 0 ] || { pgrep "$@" >/dev/null; return; }
    for pid in $(pgrep "$@"); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$(readlink /proc/self/root)" ] && return 0
    done
    return 1
}

# By name, not command line: the sandbox's own shell carries the text of a
# setup that renames dpkg.
dpkg_running() { here -x dpkg || here -x 'dpkg\.real'; }

# Waits for the installation's dpkg to start (up to 10 s: the wizard checks the
# package's dependencies and dpkg's locks first) and then to end.
wait_for_dpkg_end() {
    for _ in $(seq 100); do dpkg_running && break; sleep 0.1; done
    for _ in $(seq 600); do dpkg_running || return 0; sleep 0.1; done
}

# Waits (up to 10 s) for the wizard's own dpkg, the one given --force-all: the
# dependency check's comparisons of versions before it do not count.
wait_for_install_start() {
    for _ in $(seq 100); do here -f -- --force-all && return 0; sleep 0.1; done
    return 1
}

wait_for_file() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }

installed_status() { dpkg-query -W -f='${Status}' morrowlin-tesserak 2>/dev/null; }

# Waits until pkexec has run and ended, whatever it became: after an
# authentication that may take a while, pkexec becomes dpkg (or fails).
wait_for_pkexec_end() {
    local seen=""
    for _ in $(seq 600); do
        if here -x pkexec || here -x dpkg; then
            seen=yes
        elif [ -n "$seen" ]; then
            return 0
        fi
        sleep 0.1
    done
}

# A session bus with the accessibility bus and its registry, as on a desktop
# where a screen reader runs. With WIZARD_QT=static (the shipped wizard) the
# bus launcher starts without DISPLAY, so no X root property names the bus:
# the wizard must find it through the session bus, as under Wayland. The
# system's Qt 5.15 (Debian's) finds it that way too late to register with the
# registry, so for it the launcher sets the property, as in an X11 session.
start_accessibility() {
    DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address)
    export DBUS_SESSION_BUS_ADDRESS
    if [ "${WIZARD_QT:-}" = static ]; then
        env -u DISPLAY /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    else
        /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    fi
    local bus="--session --dest org.a11y.Bus --object-path /org/a11y/bus"
    for _ in $(seq 50); do
        gdbus call $bus --method org.a11y.Bus.GetAddress >/dev/null 2>&1 &&
            { [ "${WIZARD_QT:-}" = static ] || xprop -root AT_SPI_BUS 2>/dev/null | grep -q unix; } && break
        sleep 0.1
    done
    # What a screen reader sets when it starts; the registry runs before any application does.
    gdbus call $bus --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled "<true>" >/dev/null
    /usr/bin/python3 -c "import pyatspi; pyatspi.Registry.getDesktop(0).childCount"
}
