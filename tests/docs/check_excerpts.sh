#!/bin/sh
# Holds the code shown in the documentation to the code that is built and run.
# In a Markdown file, a line
#     <!-- excerpt: FILE REGION -->
# followed at once by a fenced code block says that the block is REGION of FILE
# (a path from the top of the tree): the lines between "// [REGION]" and
# "// [/REGION]" there, with the indentation they share removed. Regions may lie
# inside one another; the markers of the inner ones are not part of the text.
# Any difference fails, as does a marker without a block or a region that is not
# in the file.
#
# Usage: check_excerpts.sh SOURCE_DIR
set -eu
cd "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

docs=$(ls README.md docs/*.md 2>/dev/null || true)
count=0
bad=0
for doc in $docs; do
    grep -n '^<!-- excerpt: [^ ]* [^ ]* -->$' "$doc" >"$work/markers" || continue
    while IFS=: read -r line marker; do
        set -- $(echo "$marker" | sed 's/^<!-- excerpt: \([^ ]*\) \([^ ]*\) -->$/\1 \2/')
        file=$1
        region=$2
        count=$((count + 1))
        where="$doc:$line ($file [$region])"
        # The fenced block right after the marker.
        if ! awk -v at="$line" '
            NR == at + 1 { if ($0 !~ /^```/) exit 1; inside = 1; next }
            inside && /^```$/ { closed = 1; exit }
            inside { print }
            END { if (!closed) exit 1 }' "$doc" >"$work/shown"; then
            echo "$where: no fenced code block right after the marker" >&2
            bad=1
            continue
        fi
        if [ ! -f "$file" ]; then
            echo "$where: no such file" >&2
            bad=1
            continue
        fi
        # The region, less the indentation its lines share.
        awk -v r="$region" '
            on && $0 ~ "^[ \t]*// \\[/" r "\\]$" { on = 0; closed = 1 }
            on && $0 ~ /^[ \t]*\/\/ \[\/?[^] ]+\]$/ { next }  # the markers of regions inside
            on { lines[++n] = $0 }
            $0 ~ "^[ \t]*// \\[" r "\\]$" { on = 1; found = 1 }
            END {
                if (!found || !closed || n == 0) exit 1
                cut = -1
                for (i = 1; i <= n; i++) {
                    if (lines[i] ~ /^[ ]*$/) continue
                    match(lines[i], /^ */)
                    if (cut < 0 || RLENGTH < cut) cut = RLENGTH
                }
                for (i = 1; i <= n; i++) print substr(lines[i], cut + 1)
            }' "$file" >"$work/source" || {
            echo "$where: no region [$region] in $file" >&2
            bad=1
            continue
        }
        if ! diff -u "$work/source" "$work/shown" >"$work/diff"; then
            echo "$where: the block differs from the source (-) :" >&2
            cat "$work/diff" >&2
            bad=1
        fi
    done <"$work/markers"
done
[ $bad -eq 0 ] || exit 1
[ $count -gt 0 ] || { echo "no excerpt markers found" >&2; exit 1; }
echo "$count excerpts match their sources"
