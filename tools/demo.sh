#!/bin/sh
# Builds everything, then installs the bundled package in text mode inside a
# throwaway sandbox and shows the result. The host system is not changed.
#   --gui   instead drives the setup wizard through its states in a private X
#           server (Xvfb) in the sandbox, on a desktop at 96 and at 192 dpi, and
#           saves a picture of each state at 1x and 2x in build/pictures/
set -eu
cd "$(dirname "$0")/.."
tools/build.sh >/dev/null
top=$PWD
. build/shared_names.sh

if [ "${1:-}" = "--gui" ]; then
    echo "== The setup wizard in a private X server, at 1x and 2x; pictures go to build/pictures/"
    for scale in 1 2; do
        SOURCE_DIR=$top BUILD_DIR=$top/build SANDBOX=$top/tests/sandbox/sandbox.sh \
            IMAGE=$top/build/$IMAGE_NAME WIZARD_QT=static DESKTOP_SCALE=$scale \
            NATIVE_PACKAGE=$top/build/package/$PACKAGE_FILE_NAME \
            SAMPLE_CONF=$top/package/sample.agent.conf PICTURES=$top/build/pictures \
            bash tests/e2e/real_window_test.sh
    done
    ls -1 build/pictures/*.png
    exit 0
fi

echo "== Text-mode installation in the sandbox: build/$IMAGE_NAME"
tests/sandbox/sandbox.sh --ro "$top" --cwd /tmp/demo -- /bin/sh -c '
    cp "$0/package/sample.agent.conf" .agent.conf
    "$0/build/$IMAGE_NAME" 2>&1
    status=$?
    echo "== Launcher exit status: $status"
    echo "== kirra-cli -v:"
    kirra-cli -v
    echo "== Installed configuration (/usr/share/morrowlin-tesserak/etc/):"
    ls -l /usr/share/morrowlin-tesserak/etc/
    exit $status' "$top"
