#!/bin/sh
# Holds the headers of the interface directories to one rule: a header is on the
# public list (installed) exactly when its opening comment does not call it
# "Internal". A new header that is neither listed nor marked fails here, as does
# a listed header that says it is internal, or a listed name that is no file.
#
# Usage: check_list.sh SOURCE_DIR LIST_FILE DIR...
set -eu
source_dir=$1
list=$2
shift 2
cd "$source_dir"

# True when the header's first comment lines (up to the first line that is not
# a comment) contain the word Internal.
internal() {
    awk '!/^\/\// { exit } /Internal/ { found = 1; exit } END { exit !found }' "$1"
}

bad=0
while IFS= read -r header; do
    [ -n "$header" ] || continue
    if [ ! -f "$header" ]; then
        echo "listed but missing: $header" >&2
        bad=1
    elif internal "$header"; then
        echo "listed but marked internal: $header" >&2
        bad=1
    fi
done <"$list"
for header in $(find "$@" -name '*.h' -o -name '*.inc' | sort); do
    if ! grep -qxF "$header" "$list" && ! internal "$header"; then
        echo "neither listed nor marked internal: $header" >&2
        bad=1
    fi
done
[ $bad -eq 0 ] || exit 1
echo "$(grep -c . "$list") public headers listed; every other header is marked internal"
