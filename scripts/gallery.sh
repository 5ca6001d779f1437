#!/usr/bin/env bash
# Draws the pictures of docs/gallery.md again: builds vornix-render (optimised),
# then runs, from the top of the repository, every line of that page that starts
# with "vornix-render ", so that the page and its pictures keep the same commands.
# VORNIX_BUILD_DIR picks the build directory and VORNIX_JOBS the parallel jobs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNIX_BUILD_DIR:-$root/build}"
jobs="${VORNIX_JOBS:-$(nproc)}"
page="$root/docs/gallery.md"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs" --target vornix vornix-render
tool="$build/tools/vornix-render"

cd "$root"
mkdir -p docs/gallery
count=0
while IFS= read -r line; do
    # The page's own words, split on blanks and never run through a shell.
    read -r -a words <<<"$line"
    echo "gallery: $line"
    "$tool" "${words[@]:1}" >/dev/null
    count=$((count + 1))
done < <(grep '^vornix-render ' "$page")
[ "$count" -gt 0 ] || { echo "gallery: no command in $page" >&2; exit 1; }
echo "gallery: $count pictures under docs/gallery/"
