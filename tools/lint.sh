#!/bin/sh
# Static checks over the project's own sources; any finding fails:
#   formatting, clang-tidy and cppcheck over the C++ (using the compile
#   database of build/), shellcheck over every shell script, ansible-lint's
#   strictest profile and ansible-doc over the Ansible collection, and each fact written once:
#   the version, the user-data identifier, the image's file name, the /tmp
#   paths, the integrity trailer's frame and the wait for a busy package
#   manager appear in no code, test or script but where they are defined
#   (prose in the READMEs and docs/ may quote them).
set -eu
cd "$(dirname "$0")/.."
[ -f build/compile_commands.json ] || { echo "lint.sh: configure build/ first (tools/build.sh)" >&2; exit 2; }
top=$PWD

echo "== each fact once"
version=$(sed -n 's/^project(.* VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
debian_version=$(echo "$version" | sed 's/\.\([0-9]*\)$/-\1/')
# Where each is defined: the project's VERSION, and the trailer's layout module.
if git grep -I -n -F -e "$version" -e "$debian_version" -e "USER_DATA" -- . \
    ':!*.md' ':!docs/' ':!CMakeLists.txt' ':!wizard/userdata.h' ':!tools/lint.sh'; then
    echo "lint.sh: the lines above repeat the version or the user-data identifier: take them from the build" >&2
    exit 1
fi
# The stand-ins for outside programs speak the package's contract in its own words;
# the package and the collection take their names from the build.
repeated() { # WHAT DEFINITION PATTERN
    if git grep -I -n -E -e "$3" -- . ':!*.md' ':!docs/' ':!tools/lint.sh' ":!$2" ':!tests/e2e/fakes/'; then
        echo "lint.sh: the lines above repeat $1, defined in $2: take it from there" >&2
        exit 1
    fi
}
repeated "the image's file name" engine/shared_names.cmake 'morrowlin-tesserak-installer\.run'
repeated "a /tmp path" engine/shared_names.cmake '/tmp/agent\.conf|_ui_bin'
repeated "the wait for a busy package manager" engine/shared_names.cmake '10 \* 60|at most 10 minutes'
repeated "the integrity trailer's frame or size" engine/integrity_trailer.h 'HMAC_BEG|HAMC_END|-c -?80\b|- 80\)'
repeated "dpkg's lock names" engine/shared_names.cmake 'lock-frontend'
# The C++ declares the labels it links against (launcher/payloads.h): the linker holds it to them.
repeated "the payloads' labels" engine/shared_names.cmake '"tq(native|ui)installer|tq(native|ui)installer[_a-z0-9]*:|symbol=tq'

repeated "where the installer keeps its record" engine/shared_names.cmake 'installer\.log'

echo "== shellcheck"
git ls-files | while read -r file; do
    case "$file" in
    *.sh) echo "$file" ;;
    *) head -n 1 "$file" | grep -q '^#!.*sh$' && echo "$file" ;;
    esac
done | xargs shellcheck --severity=warning --external-sources

echo "== clang-format"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

echo "== clang-tidy"
tidy_log=$(mktemp)
trap 'rm -f "$tidy_log"' EXIT
run-clang-tidy-14 -p build -quiet -j "$(nproc)" "$top/(engine|launcher|wizard|tools|tests/unit|tests/qt)/[^/]*\.cpp\$" >"$tidy_log" 2>&1 || true
if grep -E 'warning:|error:' "$tidy_log"; then
    echo "clang-tidy: findings above" >&2
    exit 1
fi

echo "== cppcheck"
# The .moc files that Qt Test sources include need Qt's headers, which cppcheck
# does not read: its preprocessor then trips on moc's own #error guard.
cppcheck --project=build/compile_commands.json -i build \
    --enable=warning,style,performance,portability --library=qt --inline-suppr \
    --suppress=missingIncludeSystem --suppress='*:/usr/*' --suppress='preprocessorErrorDirective:*.moc' \
    --error-exitcode=1 --quiet
echo "== ansible-lint"
# The collection as the build assembled it (galaxy.yml with its version), found by its name.
collection=build/deploy/ansible/ansible_collections/morrowlin/tesserak
[ -f "$collection/galaxy.yml" ] || { echo "lint.sh: build the collection first (tools/build.sh)" >&2; exit 2; }
# ansible-lint 6.13's schema takes no template for max_fail_percentage, which
# Ansible templates as it does serial: the playbook is linted with its default.
linted=$(mktemp -d)
trap 'rm -f "$tidy_log"; rm -rf "$linted"' EXIT
cp -a "$collection" "$linted/tesserak"
sed -i 's/^\(  max_fail_percentage: \)"{{ rollout_max_fail_percentage | default(\([0-9]*\)) }}"$/\1\2/' \
    "$linted/tesserak/playbooks/rollout.yml"
grep -q '^  max_fail_percentage: [0-9]*$' "$linted/tesserak/playbooks/rollout.yml" ||
    { echo "lint.sh: the rollout playbook's max_fail_percentage is not as this script expects" >&2; exit 1; }
(cd "$linted/tesserak" && git init -q && ANSIBLE_COLLECTIONS_PATH="$top/build/deploy/ansible" \
    ansible-lint --nocolor --profile production --offline -q galaxy.yml playbooks/rollout.yml roles/morrowlin_tesserak plugins)
echo "== ansible-doc"
# Every module's and the role's help, as admins read it: documentation that does not parse fails.
for plugin in "$collection"/plugins/modules/*.py; do
    name=$(basename "$plugin" .py)
    ANSIBLE_COLLECTIONS_PATH="$top/build/deploy/ansible" ansible-doc "morrowlin.tesserak.$name" >/dev/null
done
ANSIBLE_COLLECTIONS_PATH="$top/build/deploy/ansible" ansible-doc -t role morrowlin.tesserak.morrowlin_tesserak >/dev/null
echo "lint: no findings"
