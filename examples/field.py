#!/usr/bin/python3
"""Draws one point set with both kernels side by side, whole on the left and
band on the right, and saves the picture as a PNG.

    /usr/bin/python3 examples/field.py [-o field.png] [--points N] [--seed S] [--size PIXELS] [--threads T]

It needs the interpreter vornix was built for, Debian's /usr/bin/python3 with its numpy;
from a build tree: PYTHONPATH=build/python /usr/bin/python3 examples/field.py
"""
import argparse

import vornix  # first: under an interpreter without numpy it says which one to use

import numpy as np

GAP = 8  # white columns between the two pictures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("-o", "--output", default="field.png", help="the picture to write (default field.png)")
    parser.add_argument("--points", type=int, default=12, help="random points in the unit square (default 12)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the points (default 1)")
    parser.add_argument("--size", type=int, default=512, help="side of each picture in pixels (default 512)")
    parser.add_argument("--threads", type=int, default=None, help="threads of the band kernel (default: all)")
    options = parser.parse_args()

    points = np.random.default_rng(options.seed).random((options.points, 2), dtype=np.float32)
    size = (options.size, options.size)
    whole = vornix.render(points, size=size, kernel="whole")
    band = vornix.render(points, size=size, kernel="band", threads=options.threads)
    gap = np.ones((options.size, GAP), dtype=bool)
    vornix.save_png(np.hstack([whole, gap, band]), options.output)
    print("wrote %s: %d points, whole | band, %dx%d each" % (options.output, options.points, *size))


if __name__ == "__main__":
    main()
