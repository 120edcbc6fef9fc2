# shellcheck shell=sh
# Sourced by tests and benchmarks: a private X server (Xvfb) for the
# programs they start, as a desktop would have one.
#   start_x [NUMBER [SCREEN]]   starts display :NUMBER (default 7) with SCREEN
#                               (default 1024x768x24), waits until it takes
#                               connections and exports DISPLAY
#   stop_x                      ends it
# With XVFB_FBDIR set, the screen is also kept as an XWD file in that directory.
# With XVFB_DPI set, the server reports that resolution (a HiDPI desktop).
# The server keeps what clients set on it (X resources, root properties) when
# the last of them goes, as a desktop's does.

start_x() {
    XVFB_NUMBER=${1:-7}
    Xvfb ":$XVFB_NUMBER" -screen 0 "${2:-1024x768x24}" -nolisten tcp -noreset ${XVFB_DPI:+-dpi "$XVFB_DPI"} \
        ${XVFB_FBDIR:+-fbdir "$XVFB_FBDIR"} >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$XVFB_NUMBER" ] && break
        sleep 0.1
    done
    DISPLAY=":$XVFB_NUMBER"
    export DISPLAY
}

stop_x() {
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    return 0
}
