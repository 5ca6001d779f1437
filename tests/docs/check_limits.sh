#!/bin/sh
# Holds the limits that the documentation quotes to the code. In README.md and
# docs/*.md, a number followed at once by
#     <!-- limit: NAME -->
# says that it is the value of the constant NAME of common/ (a line
# "constexpr TYPE NAME = VALUE;" in one of its headers). A number that differs, a
# marker without a number before it, or a name that no header defines fails.
#
# Usage: check_limits.sh SOURCE_DIR
set -eu
cd "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# NAME VALUE, one a line, of every plain integer constant of common/.
sed -n 's/^constexpr [a-z0-9_:]* \(k[A-Za-z0-9]*\) = \([0-9][0-9]*\)[uU]*;.*/\1 \2/p' common/*.h >"$work/values"

docs=$(ls README.md docs/*.md 2>/dev/null || true)
count=0
bad=0
for doc in $docs; do
    # FILE:LINE:TEXT for each marker, with what stands right before it.
    grep -on '[^ ]*<!-- limit: [A-Za-z0-9]* -->' "$doc" >"$work/markers" || continue
    while IFS=: read -r line text; do
        case $text in *'`<!--'*) continue ;; esac  # a marker shown as code, in the text that explains it
        count=$((count + 1))
        name=$(echo "$text" | sed 's/.*<!-- limit: \([A-Za-z0-9]*\) -->$/\1/')
        quoted=$(echo "$text" | sed -n 's/.*[^0-9]\([0-9][0-9]*\)<!-- limit: .*/\1/p; s/^\([0-9][0-9]*\)<!-- limit: .*/\1/p' | head -n 1)
        value=$(awk -v n="$name" '$1 == n { print $2 }' "$work/values")
        if [ -z "$value" ]; then
            echo "$doc:$line: no constant $name in common/" >&2
            bad=1
        elif [ -z "$quoted" ]; then
            echo "$doc:$line: no number right before the marker of $name" >&2
            bad=1
        elif [ "$quoted" != "$value" ]; then
            echo "$doc:$line: says $quoted, but $name is $value" >&2
            bad=1
        fi
    done <"$work/markers"
done
[ $bad -eq 0 ] || exit 1
[ $count -gt 0 ] || { echo "no limit markers found" >&2; exit 1; }
echo "$count quoted limits match the code"
