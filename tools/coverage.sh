#!/bin/sh
# Line coverage of the project's code by the whole test suite, per directory
# and file, from a build made with -DINSTALLER_COVERAGE=ON whose suite has run
# (tools/test.sh's build-sanitize/). Without BUILD_DIR, it makes one:
# build-coverage/, without the fuzz runs and the reproducibility build.
# usage: coverage.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
top=$PWD
build=${1:-}
if [ -z "$build" ]; then
    tools/install-deps.sh
    build="build-coverage"
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DINSTALLER_COVERAGE=ON -DINSTALLER_FUZZ=OFF \
        -DINSTALLER_PORTABLE=OFF >/dev/null
    cmake --build "$build" --parallel "$(nproc)" >/dev/null
    find "$build" -name '*.gcda' -delete
    (cd "$build" && ctest -j "$(nproc)" -E reproducible_build --output-on-failure >/dev/null) || {
        echo "coverage.sh: tests failed in $build" >&2
        exit 1
    }
fi

json=$build/coverage.json
gcovr --root "$top" --object-directory "$build" --filter 'engine/' --filter 'launcher/' --filter 'wizard/' \
    --filter 'tools/' --exclude '.*_autogen/.*' --json-summary "$json" >/dev/null
python3 - "$json" <<'PY'
import json, sys
from collections import defaultdict
files = json.load(open(sys.argv[1]))["files"]
groups = defaultdict(lambda: [0, 0])
for f in files:
    name, covered, total = f["filename"], f["line_covered"], f["line_total"]
    groups[name.split("/")[0] + "/"][0] += covered
    groups[name.split("/")[0] + "/"][1] += total
for key in sorted(groups):
    covered, total = groups[key]
    print(f"{key:40} {covered:5}/{total:<5} {100.0 * covered / max(total, 1):5.1f} %")
print()
for f in sorted(files, key=lambda f: f["filename"]):
    print(f"  {f['filename']:38} {f['line_covered']:5}/{f['line_total']:<5} {f['line_percent']:5.1f} %")
PY
