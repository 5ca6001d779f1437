#!/usr/bin/env bash
# Builds everything (optimised, warnings as errors) and runs every test.
# Extra arguments go to CMake; VORNIX_BUILD_DIR picks the build directory and
# VORNIX_JOBS the number of parallel jobs (default: one per processor).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNIX_BUILD_DIR:-$root/build}"
jobs="${VORNIX_JOBS:-$(nproc)}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_WERROR=ON "$@"
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
