#!/usr/bin/env bash
# Band rendering of vornix-render over threads: the median rate of --kernel band at T = 1, 2, 4,
# 8 and the number of processors, each with its ratio to T times the one-thread rate, and the
# median end-to-end time of one plain run at T (the process from start to exit: loading the
# plug-in, drawing, compressing on the T threads and writing the file).
#
#   bash bench/band_scaling.sh [BUILD_DIR] [REPEAT]     (defaults: build, 9)
#
# VORNIX_BAND_ARGS replaces the drawing (default: --size 4096x4096 --random 512). Run it on a
# quiet machine: other work on the cores shows as lost scaling. The load average is printed
# before and after.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
repeat="${2:-9}"
tool="$build/tools/vornix-render"
read -r -a drawing <<<"${VORNIX_BAND_ARGS:---size 4096x4096 --random 512}"
[ -x "$tool" ] || { echo "band_scaling.sh: no $tool; build first" >&2; exit 1; }

cores="$(nproc)"
counts=()
for t in 1 2 4 8; do [ "$t" -lt "$cores" ] && counts+=("$t"); done
counts+=("$cores")

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The median of the whole seconds of REPEAT plain runs at $1 threads.
end_to_end() {
    local times=() start finish
    for _ in $(seq "$repeat"); do
        start="$(date +%s%N)"
        "$tool" "${drawing[@]}" --kernel band --threads "$1" -o "$scratch/plain.png" >/dev/null
        finish="$(date +%s%N)"
        times+=("$((finish - start))")
    done
    printf '%s\n' "${times[@]}" | sort -n |
        awk '{ t[NR] = $1 } END { m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2; printf "%.4f", m / 1e9 }'
}

grep -m1 '^model name' /proc/cpuinfo || true
echo "family $(grep -m1 '^cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')," \
    "model $(grep -m1 '^model[[:space:]]*:' /proc/cpuinfo | cut -d: -f2 | tr -d ' '), $cores processors"
echo "drawing: ${drawing[*]} --kernel band --bench --repeat $repeat; end to end: $repeat plain runs"
echo "before: $(uptime)"
printf '%8s %16s %12s %16s   %s\n' threads "rate (median)" per-thread "end to end (s)" "rates of the runs"
one=""
for t in "${counts[@]}"; do
    report="$("$tool" "${drawing[@]}" --kernel band --threads "$t" --bench --repeat "$repeat" -o "$scratch/band.png")"
    rate="$(sed -n 's/^rate *\([0-9.e+]*\) .*/\1/p' <<<"$report")"
    runs="$(sed -n 's/^runs *[0-9]*: \(.*\) pixel-point.*/\1/p' <<<"$report")"
    [ -n "$one" ] || one="$rate"
    ratio="$(awk -v r="$rate" -v o="$one" -v t="$t" 'BEGIN { printf "%.3f", r / (t * o) }')"
    printf '%8s %16s %12s %16s   %s\n' "$t" "$rate" "$ratio" "$(end_to_end "$t")" "$runs"
done
echo "after:  $(uptime)"
