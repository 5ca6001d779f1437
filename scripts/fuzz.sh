#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) and runs each for a bounded time, starting from its committed seed
# corpus under fuzz/corpus/<target>/. Fails on any finding; the inputs that caused
# it are kept under <build>/fuzz-artifacts/<target>/.
#
#   scripts/fuzz.sh [seconds per target] [target ...]
#   VORNIX_FUZZ_BUILD=<dir> (default build-fuzz), VORNIX_JOBS=<n> build jobs,
#   VORNIX_FUZZ_PARALLEL=<n> targets at once (default one per processor)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${VORNIX_FUZZ_BUILD:-$root/build-fuzz}
jobs=${VORNIX_JOBS:-$(nproc)}

bash scripts/setup.sh clang libclang-rt-14-dev
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVORNIX_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_SANITIZE=address,undefined \
    -DVORNIX_BUILD_TESTS=OFF -DVORNIX_BUILD_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then
    targets=("$@")
else
    targets=()
    for source in fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

# The targets run side by side, as many at once as there are processors, each for its
# seconds: on a small machine the stage takes longer, never fuzzes less.
fuzz_target() {
    local target=$1 seeds=fuzz/corpus/$1
    local work=$build/fuzz-corpus/$1 # grows from the seeds; the committed corpus stays as it is
    local artifacts=$build/fuzz-artifacts/$1/ log=$build/fuzz-$1.log
    mkdir -p "$work" "$artifacts"
    echo "== $target: $seconds s from $(ls "$seeds" | wc -l) seeds"
    if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts" "$work" "$seeds" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
        echo "   $target: ${runs:-?} executions, no findings"
    else
        echo "   $target: FINDING (log $log, inputs in $artifacts)"
        tail -n 60 "$log"
        return 1
    fi
}

at_once=${VORNIX_FUZZ_PARALLEL:-$(nproc)}
for target in "${targets[@]}"; do
    while [ "$(jobs -pr | wc -l)" -ge "$at_once" ]; do wait -n || true; done
    rm -f "$build/fuzz-$target.failed"
    (fuzz_target "$target" >"$build/fuzz-$target.summary" 2>&1 || touch "$build/fuzz-$target.failed") &
done
wait
status=0
for target in "${targets[@]}"; do
    cat "$build/fuzz-$target.summary"
    [ ! -e "$build/fuzz-$target.failed" ] || status=1
done
exit $status
