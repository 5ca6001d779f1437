"""Shared fixtures: the module's host and plug-in, point sets, and the tool's
pictures decoded independently of the module, for comparing bit for bit."""
import os
import re
import struct
import subprocess
import zlib

import numpy as np
import pytest

import vornix

# The four points the tool draws when given none.
BUILT_IN_POINTS = np.array([[0.0, 0.0], [1.0, 0.1], [0.15, 1.0], [0.95, 0.9]], dtype=np.float32)


@pytest.fixture
def host():
    return vornix.Host()


@pytest.fixture
def plugin(host):
    return host.load()


def stated(function, pattern):
    """The numbers function's docstring states where pattern (over its words joined by one blank) matches."""
    match = re.search(pattern, " ".join(function.__doc__.split()))
    assert match, "%s's docstring no longer says %r" % (function.__qualname__, pattern)
    return [int(number) for number in match.groups()]


def random_points(count, seed):
    return np.random.default_rng(seed).random((count, 2), dtype=np.float32)


def decode_png(data):
    """Pixels of a non-interlaced grey PNG of bit depth 1 or 8 as a bool array (True = white)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, idat, header = 8, b"", None
    while position < len(data):
        (length,) = struct.unpack(">I", data[position:position + 4])
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    assert colour == 0 and interlace == 0 and depth in (1, 8), header
    stride = (width * depth + 7) // 8
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        step = max(1, depth // 8)
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                best = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))
                line[i] = (line[i] + best[2]) & 255
        rows.append(bytes(line))
        previous = line
    packed = np.frombuffer(b"".join(rows), dtype=np.uint8).reshape(height, stride)
    if depth == 1:
        return np.unpackbits(packed, axis=1)[:, :width].astype(bool)
    return packed == 255


def write_points(path, points):
    # Nine significant digits give back the same float32 when the tool reads them.
    with open(path, "w") as out:
        for x, y in np.asarray(points, dtype=np.float32).reshape(-1, 2):
            out.write("%.9g %.9g\n" % (x, y))


@pytest.fixture
def tool_picture(tmp_path):
    """tool_picture(points, size, kernel, threads=None, options=()) -> (bool image, PNG bytes) drawn by
    vornix-render, with further options of its own."""

    def draw(points, size, kernel, threads=None, options=()):
        points_file, picture = tmp_path / "points.txt", tmp_path / "tool.png"
        write_points(points_file, points)
        command = [os.environ["VORNIX_TOOL"], "--points", str(points_file), "--size", "%dx%d" % size,
                   "--kernel", kernel, "-o", str(picture)]
        if threads is not None:
            command += ["--threads", str(threads)]
        command += list(options)
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        data = picture.read_bytes()
        return decode_png(data), data

    return draw


def pytest_configure(config):
    config.addinivalue_line("markers", "big: a picture beyond the tool's limit; runs in CI, takes tens of seconds")
