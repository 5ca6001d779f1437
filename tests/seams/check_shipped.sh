#!/bin/sh
# The plug-in and the libraries that are installed carry no test seam, while the test
# build does (which also shows that the names looked for are still the seams' names).
#
#   check_shipped.sh SHIPPED... -- TEST_BUILD...
set -eu
seam='vornix::(objects|render)::testing::|admit_allocation'
shipped=1
status=0
for file in "$@"; do
    if [ "$file" = "--" ]; then
        shipped=0
        continue
    fi
    found=$(nm -C "$file" 2>/dev/null | grep -E "$seam" || true)
    if [ "$shipped" = 1 ] && [ -n "$found" ]; then
        printf '%s carries a test seam:\n%s\n' "$file" "$found"
        status=1
    elif [ "$shipped" = 0 ] && [ -z "$found" ]; then
        printf '%s has no test seam: the names looked for are stale\n' "$file"
        status=1
    fi
done
exit $status
