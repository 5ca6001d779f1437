#!/usr/bin/env python3
"""Prints the expected pictures that main.cpp embeds, or with --checksums the
checksums that run.sh expects of examples/minimal_host.cpp, computed apart from the
library: Python doubles rounded to single precision after every operation
(exact for +, -, *, / since a double holds more than twice a float's bits)."""
import struct
import sys


def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def bits(u):
    return struct.unpack('<f', struct.pack('<I', u))[0]


WHOLE = (bits(0x40BEDB8B), bits(0x40B367F8))
BAND = (bits(0x411D40B6), bits(0x413DC06F))
POINTS = [(0.25, 0.25), (0.75, 0.5), (0.375, 0.875)]


def pixel(s):
    v = f32(s * 155.0)
    n = int(v)  # truncation toward zero; all sums here are finite
    return '.' if (n & 31) < 15 else '#'


def rows(k, width, height, first, count):
    a, b = k
    xs = f32(1.0 / width)
    ys = f32(1.0 / height)
    y = f32(first * ys)
    out = []
    for _ in range(count):
        x = 0.0
        line = ''
        for _ in range(width):
            s = 0.0
            for px, py in POINTS:
                dx = f32(x - px)
                dy = f32(y - py)
                d = f32(f32(dy * dy) + f32(dx * dx))
                t = f32(d * d)
                u = f32(a - f32(d * b))
                s = f32(s + f32(u * t))
            line += pixel(s)
            x = f32(x + xs)
        out.append(line)
        y = f32(y + ys)
    return out


def checksum(lines):
    """FNV-1a over the pixels' little-endian bytes, as minimal_host.cpp computes it."""
    h = 2166136261
    for line in lines:
        for ch in line:
            pixel = 0xFFFFFFFF if ch == '.' else 0xFF000000
            for shift in (0, 8, 16, 24):
                h = ((h ^ ((pixel >> shift) & 0xFF)) * 16777619) & 0xFFFFFFFF
    return h


def print_checksums():
    size, strip_rows = 64, 16
    whole = rows(WHOLE, size, size, 0, size)
    in_strips = []
    for first in range(0, size, strip_rows):
        in_strips += rows(BAND, size, size, first, strip_rows)
    print('vornix_render: checksum 0x%08X' % checksum(whole))
    print('vornix_render_threaded: checksum 0x%08X' % checksum(in_strips))


if __name__ == '__main__' and sys.argv[1:] == ['--checksums']:
    print_checksums()
elif __name__ == '__main__':
    print('whole 24x12:')
    for line in rows(WHOLE, 24, 12, 0, 12):
        print('    "%s",' % line)
    print('band 24x12 in strips of 4 rows:')
    for first in (0, 4, 8):
        for line in rows(BAND, 24, 12, first, 4):
            print('    "%s",' % line)
