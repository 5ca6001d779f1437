#!/usr/bin/python3
"""vornix.distributed.save_png on local clusters of 1, 2, 4 and 8 one-thread worker processes,
against vornix-render --kernel band with as many threads, on the same picture and points.

    PYTHONPATH=build/python /usr/bin/python3 bench/distributed_bench.py [BUILD_DIR] [REPEAT]

Defaults: build, 3 repetitions; VORNIX_DIST_SIZE (8192) and VORNIX_DIST_POINTS (2048) change the
picture. Printed: the median wall time of each, its spread (lowest and highest), the efficiency
per worker against one worker (t1 / (N tN)), what N independent one-thread processes each get of a
processor here (the machine's own limit for that efficiency), the cluster's time over the tool's at
the same N (each repetition runs both), and where one run's time goes: drawing and compressing inside the tasks (one chunk timed on this
process), the tasks' own compute and transfer times from Dask's task stream, the time before the
first task starts and after the last one ends, and the join on the client. Run it on a quiet
machine; the load average is printed before and after.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build"))
repeat = int(sys.argv[2]) if len(sys.argv) > 2 else 3
side = int(os.environ.get("VORNIX_DIST_SIZE", "8192"))
count = int(os.environ.get("VORNIX_DIST_POINTS", "2048"))
sys.path.insert(0, os.path.join(build, "python"))

import distributed  # noqa: E402

import vornix  # noqa: E402
import vornix.distributed as vd  # noqa: E402
from vornix import _vornix  # noqa: E402

WORKERS = (1, 2, 4, 8)


def spread(times):
    return "%7.3f s  [%.3f .. %.3f]" % (statistics.median(times), min(times), max(times))


def load():
    return open("/proc/loadavg").read().split()[0]


def tool_time(tool, points_file, threads, out):
    start = time.perf_counter()
    subprocess.run([tool, "--points", points_file, "--size", "%dx%d" % (side, side), "--kernel", "band",
                    "--threads", str(threads), "-o", out], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def alone_share(tool, points_file, workers, out):
    """What each of N independent one-thread processes gets of a processor on this machine: the
    time of one alone over the median time of N started together (1.0 on an ideal machine).
    Each draws an eighth of the picture with one thread, as a worker draws its chunks."""
    args = [tool, "--points", points_file, "--size", "%dx%d" % (side, max(1, side // 8)), "--kernel", "band",
            "--threads", "1"]

    def together(n):
        started = time.perf_counter()
        children = [subprocess.Popen(args + ["-o", "%s.%d.png" % (out, i)], stdout=subprocess.DEVNULL)
                    for i in range(n)]
        ends = []
        for child in children:
            if child.wait() != 0:
                raise RuntimeError("vornix-render failed in the machine check")
            ends.append(time.perf_counter() - started)
        for i in range(n):
            os.unlink("%s.%d.png" % (out, i))
        return ends

    alone = statistics.median(together(1)[0] for _ in range(repeat))
    return alone / statistics.median(t for _ in range(repeat) for t in together(workers))


def task_parts(stream, called, returned):
    """Seconds of compute and of transfer summed over the task stream's records of one run, and
    the run's ends: from the call to the first task's start (the points sent to the workers,
    the graph to the scheduler) and from the last task's end to the return (the last pieces
    fetched and joined, the file put in place). called and returned are time.time()'s."""
    parts = {"compute": 0.0, "transfer": 0.0}
    starts, stops = [], []
    for record in stream:
        for step in record.get("startstops", ()):
            if step["action"] in parts:
                parts[step["action"]] += step["stop"] - step["start"]
            if step["action"] == "compute":
                starts.append(step["start"])
                stops.append(step["stop"])
    parts["before"] = min(starts) - called
    parts["after"] = returned - max(stops)
    return parts


def main():
    tool_path = os.path.join(build, "tools", "vornix-render")
    points = np.random.default_rng(1).random((count, 2), dtype=np.float32)
    model = [line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")]
    print("processor: %s, %d processors; load average %s" % (model[0] if model else "?", os.cpu_count(), load()))
    print("picture: %dx%d, %d points, save_png level 6, %d repetitions" % (side, side, count, repeat))
    scratch = tempfile.mkdtemp(prefix="vornix-dist-bench-")
    points_file = os.path.join(scratch, "points.txt")
    with open(points_file, "w") as out:
        for x, y in points:
            out.write("%.9g %.9g\n" % (x, y))
    out = os.path.join(scratch, "picture.png")

    # One chunk on this thread: drawing alone, then drawing and compressing its piece.
    bounds = vd._row_bounds(side, side, None, vd._PIECE_CHUNK_BITS)
    first, end = bounds[len(bounds) // 2]
    array = vornix.FloatArray(points)
    start = time.perf_counter()
    _vornix._draw_rows(array, side, side, first, end, None)
    draw = time.perf_counter() - start
    start = time.perf_counter()
    piece = _vornix._compress_rows(array, side, side, first, end, 6, None)
    piece_time = time.perf_counter() - start
    print("one chunk of %d rows (of %d chunks): draw %.3f s, draw+compress %.3f s, piece %d bytes"
          % (end - first, len(bounds), draw, piece_time, len(piece[4])))

    rows = []
    sizes = {}
    for workers in WORKERS:
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None, silence_logs=40) as cluster, \
                distributed.Client(cluster) as client:
            vd.save_png(points, (64, 64), out, client=client)  # the plug-in loaded on every worker
            # Each repetition runs the cluster and then the tool, so that each pair meets the
            # same moment of a shared machine's load.
            times, tool, parts = [], [], []
            for _ in range(repeat):
                with distributed.get_task_stream(client) as stream:
                    called = time.time()
                    start = time.perf_counter()
                    vd.save_png(points, (side, side), out, client=client)
                    times.append(time.perf_counter() - start)
                    returned = time.time()
                parts.append(task_parts(stream.data, called, returned))
                sizes["save_png"] = os.path.getsize(out)
                tool.append(tool_time(tool_path, points_file, workers, out))
                sizes["vornix-render"] = os.path.getsize(out)
        rows.append((workers, times, tool, parts, alone_share(tool_path, points_file, workers, out)))

    # The join alone: pieces already on the client, written to the file.
    pieces = [_vornix._compress_rows(array, side, side, a, b, 6, None) for a, b in bounds]
    target = _vornix._PieceFile(out)
    try:
        start = time.perf_counter()
        written = target.write(side, side, pieces, 6)
        join = time.perf_counter() - start
    finally:
        target.discard()

    one = statistics.median(rows[0][1])
    print()
    print("workers  save_png median [min .. max]      per worker   machine share   tool --threads N median "
          "[min .. max]   cluster/tool  (pairs)   task compute  task transfer  before tasks  after tasks")
    for workers, times, tool, parts, share in rows:
        median = statistics.median(times)
        print("%7d  %s   %10.2f   %13.2f   %s   %12.2f  (%5.2f)   %10.3f s  %11.3f s  %10.3f s  %9.3f s" % (
            workers, spread(times), one / (workers * median), share, spread(tool), median / statistics.median(tool),
            statistics.median(c / t for c, t in zip(times, tool)),
            *(statistics.median(p[name] for p in parts) for name in ("compute", "transfer", "before", "after"))))
    print("machine share: one-thread processes started together, each one's speed against one alone")
    print("cluster/tool: of the medians, and (the median of each repetition's pair)")
    print()
    print("join of %d pieces on the client: %.3f s (%d bytes)" % (len(pieces), join, written))
    print("file: save_png %d bytes, vornix-render %d bytes (%+.2f%%)" % (
        sizes["save_png"], sizes["vornix-render"], 100.0 * (sizes["save_png"] / sizes["vornix-render"] - 1)))
    print("load average after: %s" % load())
    for name in (points_file, out):
        if os.path.exists(name):
            os.unlink(name)
    os.rmdir(scratch)


if __name__ == "__main__":
    main()
