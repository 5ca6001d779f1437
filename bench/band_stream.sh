#!/usr/bin/env bash
# vornix-render's band kernel streamed, against an older build of the tool that drew the picture
# whole: each case's wall time (the process from start to exit) and maximum resident set size,
# the two tools run in turn, A B A B ..., REPEAT times each, with the median, the minimum and the
# maximum of each, the ratio of the medians and the median of the ratios of the pairs. Then the
# largest picture, which only the new tool draws: its wall, its processor time (user and
# system) and its maximum resident set size, with the tool's own report, and the same at
# compression level 1, which shows the share of the compression.
#
#   bash bench/band_stream.sh NEW_BUILD OLD_BUILD [REPEAT]     (REPEAT defaults to 9)
#
# OLD_BUILD is a build of the tool from before the streaming (for instance commit 2929357 in a
# worktree of its own, with only vornix-render built). THREADS (default: the processors)
# replaces --threads. Run it on a quiet machine: the load average is printed before and after.
set -euo pipefail

new="$1/tools/vornix-render"
old="$2/tools/vornix-render"
repeat="${3:-9}"
threads="${THREADS:-$(nproc)}"
for tool in "$new" "$old"; do [ -x "$tool" ] || { echo "band_stream.sh: no $tool; build it first" >&2; exit 1; }; done
[ -x /usr/bin/time ] || { echo "band_stream.sh: needs /usr/bin/time (GNU time)" >&2; exit 1; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# One run of the command: "SECONDS KIB" on standard output, the wall from the clock around it
# and the maximum resident set size from GNU time.
one_run() {
    local start finish
    start="$(date +%s%N)"
    /usr/bin/time -f '%M' -o "$scratch/rss" "$@" >/dev/null
    finish="$(date +%s%N)"
    echo "$(((finish - start) / 1000)) $(cat "$scratch/rss")"
}

# "MEDIAN MIN MAX" of the numbers on standard input.
spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.4f %.4f %.4f\n", m, v[1], v[NR] }'
}

# A case: NAME then the tool's arguments, run by both tools in turn.
paired() {
    local name=$1 i n o
    shift
    : >"$scratch/new" && : >"$scratch/old" && : >"$scratch/ratio"
    one_run "$new" "$@" -o "$scratch/n.png" >/dev/null  # a warm-up each, not counted
    one_run "$old" "$@" -o "$scratch/o.png" >/dev/null
    for i in $(seq "$repeat"); do
        n="$(one_run "$new" "$@" -o "$scratch/n.png")"
        o="$(one_run "$old" "$@" -o "$scratch/o.png")"
        echo "$n" >>"$scratch/new"
        echo "$o" >>"$scratch/old"
        awk -v n="${n% *}" -v o="${o% *}" 'BEGIN { printf "%.4f\n", n / o }' >>"$scratch/ratio"
    done
    cmp -s "$scratch/n.png" "$scratch/o.png" && same="same bytes" || same="FILES DIFFER"
    read -r nm nl nh < <(awk '{ print $1 / 1e6 }' "$scratch/new" | spread)
    read -r om ol oh < <(awk '{ print $1 / 1e6 }' "$scratch/old" | spread)
    read -r nr _ _ < <(awk '{ print $2 / 1024 }' "$scratch/new" | spread)
    read -r orss _ _ < <(awk '{ print $2 / 1024 }' "$scratch/old" | spread)
    read -r rm rl rh < <(spread <"$scratch/ratio")
    echo "$name: $*  ($same)"
    printf '  %-4s wall median %8.4f s  (min %.4f, max %.4f)  max RSS median %8.1f MiB\n' \
        new "$nm" "$nl" "$nh" "$nr" old "$om" "$ol" "$oh" "$orss"
    printf '  new/old wall: ratio of the medians %.3f; of the pairs median %.3f (min %.3f, max %.3f)\n' \
        "$(awk -v a="$nm" -v b="$om" 'BEGIN { print a / b }')" "$rm" "$rl" "$rh"
}

grep -m1 '^model name' /proc/cpuinfo || true
echo "$(nproc) processors; $repeat runs of each tool per case, in turn, after a warm-up of each"
echo "before: $(uptime)"
paired "8192x8192, 16 points, band" --size 8192x8192 --random 16 --kernel band --threads "$threads"
paired "512x512 default (whole)"
paired "512x512, band" --kernel band --threads "$threads"

echo "65536x65536, 16 points, band (the new tool alone; the old one refuses it):"
for level in 6 1; do
    /usr/bin/time -f '  wall %e s, user %U s, system %S s, max RSS %M KiB' -o "$scratch/time" \
        "$new" --size 65536x65536 --random 16 --kernel band --threads "$threads" --compression-level "$level" \
        -o "$scratch/huge.png" >"$scratch/report"
    echo " level $level: $(stat -c %s "$scratch/huge.png") bytes"
    grep -E '^(draw|encode|wall) ' "$scratch/report" | sed 's/^/  tool: /'
    cat "$scratch/time"
done
echo "after: $(uptime)"
