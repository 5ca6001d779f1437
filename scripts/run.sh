#!/usr/bin/env bash
# Builds the plug-in and vornix-render (optimised), then draws vornix.png in the
# current directory. Arguments go to vornix-render, e.g. --size 1024x1024.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNIX_BUILD_DIR:-$root/build}"
jobs="${VORNIX_JOBS:-$(nproc)}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$jobs" --target vornix vornix-render
"$build/tools/vornix-render" "$@"
