#!/usr/bin/env bash
# Builds every test, and the plug-in and tool they load, with ThreadSanitizer and
# runs them all with ctest; any data race report fails the run. VORNIX_TSAN_BUILD
# picks the build directory (default build-tsan), VORNIX_JOBS the number of parallel
# jobs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORNIX_TSAN_BUILD:-$root/build-tsan}"
jobs="${VORNIX_JOBS:-$(nproc)}"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_WERROR=ON \
    -DVORNIX_SANITIZE=thread -DVORNIX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs"
TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
    ctest --test-dir "$build" --output-on-failure -j"$jobs"
