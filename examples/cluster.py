#!/usr/bin/python3
"""Draws a 32768 x 32768 picture of 2,000 points on a local cluster of worker processes.

    /usr/bin/python3 examples/cluster.py [output.png] [workers]

It needs the interpreter vornix was built for, Debian's /usr/bin/python3 with its numpy,
python3-dask and python3-distributed.

Each worker draws whole strips of rows on one thread and sends back only their compressed
piece of the file; this process joins the pieces, so it never holds the 4 GiB of pixels.
"""
import os
import sys

import vornix  # first: under an interpreter without numpy it says which one to use

import numpy as np
import distributed

import vornix.distributed


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "cluster.png"
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else max(1, (os.cpu_count() or 2) // 2)
    points = np.random.default_rng(2000).random((2000, 2), dtype=np.float32)
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        written = vornix.distributed.save_png(points, (32768, 32768), path, client=client, progress=True)[1]
    print("%s: %d bytes" % (path, written))


if __name__ == "__main__":
    main()
