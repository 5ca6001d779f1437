#!/bin/sh
# Checks that C++ sources are formatted as .clang-format says. Exits 1 and
# shows the changes when any file is not; exits 2 when no clang-format is found.
#
#   scripts/check-format.sh               check every tracked source
#   scripts/check-format.sh --fix         reformat every tracked source in place
#   scripts/check-format.sh [--fix] FILE...   only these files (C++ sources; others are passed over)
#   CLANG_FORMAT=clang-format-15 scripts/check-format.sh   another binary
set -eu
cd "$(dirname "$0")/.."

fix=0
case "${1:-}" in
    --fix)
        fix=1
        shift
        ;;
    -*)
        echo "usage: $0 [--fix] [FILE...]" >&2
        exit 2
        ;;
esac

# The configuration was tuned with clang-format 14; other versions format some
# constructs differently, so prefer it when both are installed.
if [ -z "${CLANG_FORMAT:-}" ]; then
    for candidate in clang-format-14 clang-format; do
        if command -v "$candidate" >/dev/null 2>&1; then
            CLANG_FORMAT=$candidate
            break
        fi
    done
fi
if [ -z "${CLANG_FORMAT:-}" ] || ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
    echo "check-format: no clang-format found (bash scripts/setup.sh installs it, or set CLANG_FORMAT)" >&2
    exit 2
fi

if [ $# -gt 0 ]; then
    # Only C++ sources: clang-format would rewrite a Python, shell or CMake file
    # as if it were C++, so other names are passed over, and said so.
    files=""
    for file in "$@"; do
        case "$file" in
            *.h | *.hpp | *.cpp | *.cc | *.inc) files="$files $file" ;;
            *) echo "check-format: passing over $file (not a C++ source)" >&2 ;;
        esac
    done
else
    files=$(git ls-files -- '*.h' '*.hpp' '*.cpp' '*.cc' '*.inc')
fi
if [ -z "$files" ]; then
    echo "check-format: no sources found" >&2
    exit 2
fi

if [ $fix -eq 1 ]; then
    # shellcheck disable=SC2086  # tracked paths have no spaces
    "$CLANG_FORMAT" -i --style=file $files
    echo "check-format: formatted $(echo "$files" | wc -w) files"
    exit 0
fi

diff_out=$(mktemp)
trap 'rm -f "$diff_out"' EXIT
bad=0
for file in $files; do
    if ! "$CLANG_FORMAT" --style=file "$file" | diff -u "$file" - >"$diff_out" 2>&1; then
        sed -e "1s|^--- .*|--- $file|" -e "2s|^+++ .*|+++ $file (formatted)|" "$diff_out"
        bad=$((bad + 1))
    fi
done
if [ $bad -ne 0 ]; then
    echo "check-format: $bad file(s) not formatted; run scripts/check-format.sh --fix" >&2
    exit 1
fi
echo "check-format: $(echo "$files" | wc -w) files formatted"
