#!/usr/bin/env bash
# What the validator's sandbox costs: the median wall time of a whole vornix-validate run
# on the plug-in (default cases) with the system-call filter and with --no-sandbox, runs of
# the two interleaved, with their spread (lowest and highest) and the median difference.
#
#   bash bench/validate_sandbox.sh [BUILD_DIR] [REPEAT]     (defaults: build, 21)
#
# Run it on a quiet machine; the load average is printed before and after.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
repeat="${2:-21}"
validator="$build/tools/vornix-validate"
plugin="$build/libvornix.so"
[ -x "$validator" ] || { echo "validate_sandbox.sh: no $validator; build first" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Nanoseconds of one run with the options given.
one_run() {
    local start finish
    start="$(date +%s%N)"
    "$validator" "$@" "$plugin" >/dev/null
    finish="$(date +%s%N)"
    echo "$((finish - start))"
}

grep -m1 '^model name' /proc/cpuinfo || true
echo "$(nproc) processors; $repeat runs of each, interleaved: $validator $plugin"
echo "before: $(uptime)"
for _ in $(seq "$repeat"); do
    one_run >>"$scratch/filtered"
    one_run --no-sandbox >>"$scratch/unfiltered"
done

# "median lowest highest" of a file of nanoseconds, in milliseconds.
summary() {
    sort -n "$1" | awk '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2;
        printf "%.1f %.1f %.1f", m / 1e6, t[1] / 1e6, t[NR] / 1e6 }'
}

printf '%-22s %12s %12s %12s\n' run "median (ms)" "lowest" "highest"
read -r fm fl fh <<<"$(summary "$scratch/filtered")"
read -r um ul uh <<<"$(summary "$scratch/unfiltered")"
printf '%-22s %12s %12s %12s\n' "with the filter" "$fm" "$fl" "$fh" "--no-sandbox" "$um" "$ul" "$uh"
echo "the filter costs $(awk -v f="$fm" -v u="$um" 'BEGIN { printf "%.1f ms (%.1f%%)", f - u, 100 * (f - u) / u }') of the median run"
echo "after:  $(uptime)"
