#!/bin/sh
# Holds the links of README.md and docs/*.md to the tree: every relative link
# [text](PATH) or [text](PATH#ANCHOR) must name a file or folder that exists,
# relative to the document, and an ANCHOR (also a bare [text](#ANCHOR)) must be a
# heading of the Markdown file it points into, spelt as the usual renderers spell
# it: lower case, punctuation but "-" and "_" dropped, spaces made "-". Links
# with a scheme (https:, mailto:) are not followed. Links inside code are text,
# not links, and are left alone.
#
# Usage: check_links.sh SOURCE_DIR
set -eu
cd "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The anchors of a Markdown file, one a line.
anchors() {
    awk '
        /^```/ { fenced = !fenced; next }
        fenced { next }
        /^#+ / {
            sub(/^#+ +/, "")
            s = tolower($0)
            gsub(/[^a-z0-9 _-]/, "", s)
            gsub(/ /, "-", s)
            if (seen[s]++) s = s "-" (seen[s] - 1)
            print s
        }' "$1"
}

docs=$(ls README.md docs/*.md 2>/dev/null || true)
count=0
bad=0
for doc in $docs; do
    dir=$(dirname "$doc")
    # LINE TARGET for each link outside fenced blocks and code spans.
    awk '
        /^```/ { fenced = !fenced; next }
        fenced { next }
        {
            line = $0
            gsub(/`[^`]*`/, "", line)
            while (match(line, /\]\([^) ]+\)/)) {
                print NR, substr(line, RSTART + 2, RLENGTH - 3)
                line = substr(line, RSTART + RLENGTH)
            }
        }' "$doc" >"$work/links"
    while read -r line target; do
        case $target in *:*) continue ;; esac
        count=$((count + 1))
        path=${target%%#*}
        anchor=
        case $target in *'#'*) anchor=${target#*#} ;; esac
        if [ -z "$path" ]; then
            file=$doc
        else
            file=$dir/$path
            if [ ! -e "$file" ]; then
                echo "$doc:$line: $target: no such file" >&2
                bad=1
                continue
            fi
        fi
        [ -n "$anchor" ] || continue
        case $file in
        *.md)
            if ! anchors "$file" | grep -qx -- "$anchor"; then
                echo "$doc:$line: $target: no heading #$anchor in $file" >&2
                bad=1
            fi
            ;;
        *)
            echo "$doc:$line: $target: an anchor into a file that is not Markdown" >&2
            bad=1
            ;;
        esac
    done <"$work/links"
done
[ $bad -eq 0 ] || exit 1
[ $count -gt 0 ] || { echo "no links found" >&2; exit 1; }
echo "$count links lead where they say"
