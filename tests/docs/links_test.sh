#!/bin/bash
# Every relative link in the project's Markdown files leads somewhere: the
# file exists and, for a link to a heading (#anchor), the heading does.
set -u
cd "${SOURCE_DIR:-$(dirname "$0")/../..}" || exit 2

# The anchors GitHub gives a file's headings: lower case, blanks to "-", no punctuation.
anchors() {
    sed -n 's/^#\{1,6\} \(.*\)/\1/p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

checked=0 broken=0
while read -r file; do
    dir=$(dirname "$file")
    while read -r link; do
        [ -n "$link" ] || continue
        case "$link" in *://* | mailto:*) continue ;; esac
        target=${link%%#*} anchor=""
        [ "$target" = "$link" ] || anchor=${link#*#}
        path=$dir/$target
        [ -n "$target" ] || path=$file
        checked=$((checked + 1))
        if [ ! -e "$path" ]; then
            echo "FAIL: $file links to $link: no such file"
            broken=$((broken + 1))
        elif [ -n "$anchor" ] && ! anchors "$path" | grep -qx -- "$anchor"; then
            echo "FAIL: $file links to $link: no such heading"
            broken=$((broken + 1))
        fi
    done < <(grep -o '](\([^)]*\))' "$file" | sed 's/^](\(.*\))$/\1/')
done < <(git ls-files '*.md')
echo "$checked links checked, $broken broken"
[ "$broken" -eq 0 ]
