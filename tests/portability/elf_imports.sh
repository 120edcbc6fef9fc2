# shellcheck shell=bash
# What a shipped ELF file asks of the system it runs on, read off the file
# itself: sourced by the tests of the x86-64 and the arm64 image.

# Prints NAME@VERSION for each imported symbol whose version of the given
# PREFIX (GLIBC, GLIBCXX, CXXABI) is newer than FLOOR.
above_floor() { # BINARY PREFIX FLOOR
    objdump -T "$1" | awk -v prefix="$2" '
        NF < 2 { next }
        { version = $(NF - 1); gsub(/[()]/, "", version) }
        index(version, prefix "_") == 1 { print substr(version, length(prefix) + 2), $NF }' |
        while read -r version name; do
            [ "$(printf '%s\n%s\n' "$3" "$version" | sort -V | tail -n 1)" = "$3" ] || echo "$name@$2_$version"
        done | sort -u
}

# The libraries it needs (its NEEDED entries), one a line.
needed_libraries() { # BINARY
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
}
