#!/usr/bin/env bash
# vornix-render-mpi against vornix-render on this machine: the median wall of REPEAT runs, with
# its spread (lowest to highest), of
# - vornix-render --kernel band --threads 4, and mpirun -n 4 vornix-render-mpi --threads 1,
#   with their ratio;
# - vornix-render-mpi on 1, 2, 4 and 8 ranks of one thread each, its speed-up over one rank,
#   and the machine's own limit at as many ranks measured in the same run: N independent
#   one-rank, one-thread runs at once, each drawing the whole picture, whose slowest run,
#   against one such run alone, says how much of N processors N busy processes really get
#   (shared caches, memory, a VM's neighbours). The share of that limit reached is the last
#   column.
# "wall" is each program's own report line: from its start to the file written, so for
# vornix-render-mpi with MPI's start-up on rank 0 (MPI_Init), which "after MPI" leaves out, but
# not mpirun's launch of the ranks, which "launch" adds (the command from start to exit,
# measured outside). OpenMPI's default transport takes about 0.2 s to start on these VMs, its
# ob1 one (--mca pml ob1) about 0.03 s: the 4-rank line is given with both.
#
#   bash bench/render_mpi.sh [BUILD_DIR] [REPEAT]     (defaults: build, 9)
#
# VORNIX_MPI_ARGS replaces the drawing (default: --size 8192x8192 --random 512). Run it on a
# quiet machine; the load average is printed before and after.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
repeat="${2:-9}"
tool="$build/tools/vornix-render"
ranked="$build/tools/vornix-render-mpi"
read -r -a drawing <<<"${VORNIX_MPI_ARGS:---size 8192x8192 --random 512}"
for program in "$tool" "$ranked"; do
    [ -x "$program" ] || { echo "render_mpi.sh: no $program; build first (with MPI)" >&2; exit 1; }
done
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
mpirun=(mpirun -q --oversubscribe)

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# The wall line of a report, in seconds.
wall_of() { sed -n 's/^wall *\([0-9.]*\) s$/\1/p' "$1"; }
# The wall less MPI's start-up on rank 0 (none for vornix-render).
after_mpi_of() {
    local start
    start="$(sed -n 's/^ranks .*MPI started in \([0-9.]*\) s)$/\1/p' "$1")"
    awk -v w="$(wall_of "$1")" -v s="${start:-0}" 'BEGIN { printf "%.4f", w - s }'
}

# "median lowest highest" of the numbers on standard input.
summary() {
    sort -g | awk '{ t[NR] = $1 } END {
        m = NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
        printf "%.4f %.4f %.4f", m, t[1], t[NR] }'
}

# Runs the command REPEAT times; prints the median, lowest and highest of the wall, of the wall
# after MPI's start-up, and of the launch.
timed() {
    local walls=() afters=() launches=() start finish
    for i in $(seq "$repeat"); do
        start="$(date +%s%N)"
        "$@" -o "$scratch/out.png" >"$scratch/report.$i"
        finish="$(date +%s%N)"
        walls+=("$(wall_of "$scratch/report.$i")")
        afters+=("$(after_mpi_of "$scratch/report.$i")")
        launches+=("$(awk -v d="$((finish - start))" 'BEGIN { printf "%.4f", d / 1e9 }')")
    done
    echo "$(printf '%s\n' "${walls[@]}" | summary) $(printf '%s\n' "${afters[@]}" | summary)" \
        "$(printf '%s\n' "${launches[@]}" | summary)"
}

# N one-rank, one-thread runs at once, REPEAT times; prints the median, lowest and highest of
# the slowest run's wall after MPI's start-up, of each time.
at_once() {
    local n=$1 slowest=()
    for i in $(seq "$repeat"); do
        for k in $(seq "$n"); do
            # Unbound: mpirun would bind every lone job's rank to the same first processor.
            "${mpirun[@]}" --bind-to none -n 1 "$ranked" "${drawing[@]}" --threads 1 -o "$scratch/alone.$k.png" \
                >"$scratch/alone.$k" &
        done
        wait
        slowest+=("$(for k in $(seq "$n"); do after_mpi_of "$scratch/alone.$k"; done | sort -g | tail -n 1)")
    done
    printf '%s\n' "${slowest[@]}" | summary
}

grep -m1 '^model name' /proc/cpuinfo || true
echo "$(nproc) processors; shared with other work: compare runs of one session only"
echo "drawing: ${drawing[*]}; $repeat runs of each, median (lowest-highest) in seconds"
echo "before: $(uptime)"

# One line of the first table: a command's three timings, median (lowest-highest) each.
row() {
    local name=$1
    shift
    read -r w wl wh a al ah l ll lh <<<"$(timed "$@")"
    printf '%-52s %7s (%6s-%6s) %7s (%6s-%6s) %7s (%6s-%6s)\n' "$name" "$w" "$wl" "$wh" "$a" "$al" "$ah" "$l" "$ll" "$lh"
    ratio_base="${ratio_base:-$w $a $l}"
    read -r bw ba bl <<<"$ratio_base"
    awk -v w="$w" -v a="$a" -v l="$l" -v bw="$bw" -v ba="$ba" -v bl="$bl" -v name="  of the first" 'BEGIN {
        printf "%-52s %7.3f %16s %7.3f %16s %7.3f\n", name, w / bw, "", a / ba, "", l / bl }'
}
printf '\n%-52s %23s %23s %23s\n' "" "wall" "after MPI" "launch"
ratio_base=""
row "vornix-render --kernel band --threads 4" "$tool" "${drawing[@]}" --kernel band --threads 4
row "mpirun -n 4 vornix-render-mpi --threads 1" "${mpirun[@]}" -n 4 "$ranked" "${drawing[@]}" --threads 1
row "mpirun --mca pml ob1 -n 4 vornix-render-mpi --threads 1" "${mpirun[@]}" --mca pml ob1 -n 4 "$ranked" \
    "${drawing[@]}" --threads 1

# The scaling, on the wall after MPI's start-up, which does not shrink with more ranks.
printf '\n%5s %26s %9s %26s %9s %9s\n' ranks "after MPI, N ranks" speed-up "slowest of N alone at once" limit "of limit"
read -r alone _ _ <<<"$(at_once 1)"
one=""
for n in 1 2 4 8; do
    read -r _ _ _ wall low high _ _ _ <<<"$(timed "${mpirun[@]}" -n "$n" "$ranked" "${drawing[@]}" --threads 1)"
    [ -n "$one" ] || one="$wall"
    read -r together tlow thigh <<<"$(at_once "$n")"
    awk -v n="$n" -v w="$wall" -v lo="$low" -v hi="$high" -v one="$one" -v a="$alone" -v t="$together" \
        -v tlo="$tlow" -v thi="$thigh" 'BEGIN {
            speed = one / w; limit = n * a / t
            printf "%5d %8.4f (%6.4f-%6.4f) %9.2f %8.4f (%6.4f-%6.4f) %9.2f %8.0f%%\n",
                n, w, lo, hi, speed, t, tlo, thi, limit, 100 * speed / limit }'
done
echo "after:  $(uptime)"
