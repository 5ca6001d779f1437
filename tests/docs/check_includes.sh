#!/bin/sh
# Holds the folder table of docs/architecture.md to the includes of the code. The
# table's rows are
#     | `FOLDER/` | what is there | `OTHER/`, `OTHER/` (why) |
# and the last cell names the folders FOLDER may include besides itself, or says
# "any". Every #include of a tracked source is resolved as the build resolves it
# (beside the including file, then from the top of the tree, tools/, tests/ and
# fuzz/; <vornix/X> as X from the top); one that reaches a folder its row does not
# allow fails, as does a folder of sources that has no row or a row whose folder
# does not exist. Includes that resolve to no file of the tree (system headers,
# files the build generates) are not the table's business.
#
# Usage: check_includes.sh SOURCE_DIR
set -eu
cd "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
doc=docs/architecture.md

# FOLDER ALLOWED..., one row a line; ALLOWED is "any" or folder names.
awk -F'|' '
    /^\| Folder \| What is there \| May include \|$/ { on = 1; next }
    on && /^\|---/ { next }
    on && !/^\|/ { exit }
    on {
        folder = $2
        gsub(/[ `]/, "", folder)
        sub(/\/$/, "", folder)
        allowed = ""
        cell = $(NF - 1)
        if (cell ~ /^ *any *$/) allowed = " any"
        while (match(cell, /`[a-z_\/]+\/`/)) {
            name = substr(cell, RSTART + 1, RLENGTH - 3)
            allowed = allowed " " name
            cell = substr(cell, RSTART + RLENGTH)
        }
        print folder allowed
    }' "$doc" >"$work/table"
[ -s "$work/table" ] || { echo "$doc: no folder table (| Folder | What is there | May include |)" >&2; exit 1; }

# The folder a path belongs to: its first part, or its first two under tools/.
folder_of() {
    case $1 in
    tools/*/*) echo "$1" | cut -d/ -f1-2 ;;
    */*) echo "${1%%/*}" ;;
    *) echo . ;;
    esac
}

bad=0
while read -r folder allowed; do
    [ -d "$folder" ] || { echo "$doc: the row of $folder/ names no folder of the tree" >&2; bad=1; }
done <"$work/table"

# The tracked sources; outside a clone, every source but those of build trees.
git ls-files '*.h' '*.inc' '*.cpp' '*.c' >"$work/sources" 2>/dev/null ||
    find . -name 'build*' -prune -o -type f \( -name '*.h' -o -name '*.inc' -o -name '*.cpp' -o -name '*.c' \) -print |
    sed 's|^\./||' | sort >"$work/sources"
count=0
while read -r file; do
    folder=$(folder_of "$file")
    row=$(awk -v f="$folder" '$1 == f' "$work/table")
    if [ -z "$row" ]; then
        echo "$file: its folder $folder/ has no row in $doc" >&2
        bad=1
        continue
    fi
    case " $row " in *" any "*) continue ;; esac
    dir=$(dirname "$file")
    sed -n 's/^[ \t]*#[ \t]*include[ \t]*"\([^"]*\)".*/q \1/p; s/^[ \t]*#[ \t]*include[ \t]*<vornix\/\([^>]*\)>.*/a \1/p' "$file" |
        while read -r how name; do
            target=
            if [ "$how" = a ]; then
                [ -f "$name" ] && target=$name
            else
                for base in "$dir" . tools tests fuzz; do
                    if [ -f "$base/$name" ]; then
                        target=$(realpath -m --relative-to=. "$base/$name")
                        break
                    fi
                done
            fi
            [ -n "$target" ] || continue
            to=$(folder_of "$target")
            [ "$to" = "$folder" ] && continue
            case " $row " in *" $to "*) ;; *) echo "$file includes $target, but $doc does not let $folder/ include $to/" ;; esac
        done >>"$work/refused"
    count=$((count + 1))
done <"$work/sources"
if [ -s "$work/refused" ]; then
    cat "$work/refused" >&2
    bad=1
fi
[ $bad -eq 0 ] || exit 1
[ $count -gt 0 ] || { echo "no sources held to the table" >&2; exit 1; }
echo "the includes of $count sources keep to the folder table"
