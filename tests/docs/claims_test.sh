#!/bin/bash
# What the README and docs/ claim about the tree holds:
#   - every file or command they name by its path (`tools/test.sh`, `bench/rollout.sh 3 10`) exists;
#   - the fleet guide lists every module of the collection;
#   - every measured figure (a time in ms or s beside a reference, a ratio)
#     says which command printed it and the date of the run, in its paragraph
#     or table or the paragraph that introduces the table.
set -u
cd "${SOURCE_DIR:-$(dirname "$0")/../..}" || exit 2
failed=0
fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}
docs=(README.md docs/*.md)

# Paths under the tree's own top directories, as code spans; placeholders skipped.
named=0
while IFS=: read -r file path; do
    path=${path%%[ )]*}
    path=${path%/}
    case "$path" in *'*'* | *...* | *VERSION* | *NAME* | *'<'*) continue ;; esac
    named=$((named + 1))
    # A built tool is named as it is run: tools/image-trailer is built from tools/image_trailer.cpp.
    [ -e "$path" ] || [ -e "${path//-/_}.cpp" ] || fail "$file names $path, which the tree does not have"
done < <(grep -o '`\(tools\|bench\|tests\|engine\|launcher\|wizard\|package\|deploy\|docs\)/[^`]*`' "${docs[@]}" |
    sed 's/`//g')

for module in deploy/ansible/plugins/modules/*.py; do
    name=$(basename "$module" .py)
    grep -q "\`$name\`" docs/fleets.md || fail "docs/fleets.md does not list the module $name"
done

# A block: a paragraph, or a table's row with the paragraph just before the table.
figures=0
for file in "${docs[@]}"; do
    while IFS= read -r -d '' block; do
        # In a table's row a cell that is a time; in prose a time beside its reference, or a ratio.
        grep -qE '^\|.*\| *[0-9][0-9.,]* ?(ms|s)\b|(^|[ (])[0-9][0-9.,]* ?(ms|s)\b.*(beside|`cp`|/bin/true|ping)|[0-9]\.[0-9]+x\b' \
            <<<"$block" || continue
        figures=$((figures + 1))
        grep -qE '20[0-9]{2}-[01][0-9]-[0-3][0-9]' <<<"$block" &&
            grep -qE '`(bench|tools)/[^`]*`' <<<"$block" ||
            fail "$file: a figure without the command that printed it and the date of the run: $(head -c 160 <<<"$block" | tr '\n' ' ')"
    done < <(awk '
        function flush() { if (text != "") printf "%s%c", text, 0; text = "" }
        /^\|/ { if (!table) { table = 1; if (text != "") last = text; text = "" } printf "%s\n%s\n%c", last, $0, 0; next }
        table { table = 0 }
        /^$/ { if (text != "") last = text; flush(); next }
        { text = text $0 "\n" }
        END { flush() }' "$file")
done
echo "$named paths and $figures figures checked, $failed failures"
[ "$failed" -eq 0 ]
