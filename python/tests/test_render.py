"""vornix.render and vornix.save_png against the tool: the same points give the
same picture, bit for bit, with both kernels and any number of threads."""
import concurrent.futures
import io
import os
import pathlib
import pickle
import signal
import subprocess
import sys
import textwrap
import time
import warnings

import numpy as np
import pytest

import vornix
from conftest import BUILT_IN_POINTS, decode_png, random_points

CASES = [  # points, size (width, height)
    (BUILT_IN_POINTS, (64, 48)),
    (random_points(40, 7), (37, 50)),  # a height that is neither a power of two nor a multiple of 16
    (random_points(1, 3), (1, 1)),
]


@pytest.mark.parametrize("kernel", ["whole", "band"])
@pytest.mark.parametrize("points, size", CASES)
def test_pictures_equal_the_tools(tool_picture, tmp_path, points, size, kernel):
    expected, tool_png = tool_picture(points, size, kernel, threads=3 if kernel == "band" else None)
    image = vornix.render(points, size=size, kernel=kernel)
    assert image.dtype == bool and image.shape == (size[1], size[0])
    assert (image == expected).all()
    raw = vornix.render(points, size=size, kernel=kernel, raw=True)
    assert raw.dtype == np.uint32 and ((raw == 0xFFFFFFFF) == expected).all() and np.isin(raw, [0xFFFFFFFF, 0xFF000000]).all()
    # The same writer as the tool's: the same file.
    for picture in (image, raw):
        vornix.save_png(picture, tmp_path / "module.png")
        assert (tmp_path / "module.png").read_bytes() == tool_png


def test_band_picture_does_not_depend_on_threads():
    points = random_points(25, 11)
    one = vornix.render(points, size=(70, 131), kernel="band", threads=1)
    for threads in (2, 5, 16, 64):
        assert (vornix.render(points, size=(70, 131), kernel="band", threads=threads) == one).all(), threads
    assert (vornix.render(points, size=(70, 131), kernel="band") == one).all()
    assert (vornix.render(points, size=(70, 131)) != one).any()  # the kernels' constants differ


def test_functions_run_from_python_threads_at_once(plugin, host):
    # Strips drawn by Python threads through the callable (each call lets go of the GIL)
    # make the same picture as the module's own pool.
    points = random_points(30, 5)
    image = vornix.PixelArray(50, 160, host=host)
    floats = vornix.FloatArray(points, host=host)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        list(pool.map(lambda first: plugin.vornix_render_threaded(image, floats, first, 16), range(0, 160, 16)))
    assert ((image.numpy() == 0xFFFFFFFF) == vornix.render(points, size=(50, 160), kernel="band")).all()


def test_render_takes_float_arrays_and_point_lists():
    floats = vornix.FloatArray(BUILT_IN_POINTS)
    expected = vornix.render(floats, size=(9, 9))
    assert (vornix.render(BUILT_IN_POINTS.reshape(-1).tolist(), size=(9, 9)) == expected).all()
    assert (vornix.render(BUILT_IN_POINTS.astype(np.float64), size=(9, 9)) == expected).all()
    frozen = BUILT_IN_POINTS.copy()
    frozen.flags.writeable = False
    assert (vornix.render(frozen, size=(9, 9)) == expected).all()  # copied, as a FloatArray needs writable floats


@pytest.mark.parametrize("arguments, error, message", [
    (dict(kernel="fast"), ValueError, "kernel must be \"whole\" or \"band\", not \"fast\""),
    (dict(kernel="band", threads=0), ValueError, "threads must be from 1 to 1024, not 0"),
    (dict(kernel="band", threads=-1), ValueError, "threads must be from 1 to 1024, not -1"),
    (dict(kernel="band", threads=1025), ValueError, "threads must be from 1 to 1024, not 1025"),
    (dict(kernel="band", threads=2.0), TypeError, "threads must be an integer"),
    (dict(threads=2), ValueError, "threads needs kernel=\"band\""),
    (dict(size=(0, 5)), ValueError, "size: width must be from 1 to 65536, not 0"),
    (dict(size=(5, 65537)), ValueError, "size: height must be from 1 to 65536, not 65537"),
    (dict(size=(-1, 5)), ValueError, "size: width must be from 1 to 65536, not -1"),
    (dict(size=(2 ** 16, 2 ** 16)), ValueError, "at most 4294967295 pixels, not 65536 x 65536"),
    (dict(size=5), TypeError, "size must be \\(width, height\\), each from 1 to 65536"),
    (dict(size=(1, 2, 3)), TypeError, "size must be \\(width, height\\)"),
    (dict(size=(1.5, 2)), TypeError, "size: width must be an integer"),
    (dict(points=None), TypeError, "points must be a vornix.FloatArray or an array-like of numbers .* not NoneType"),
    (dict(points=3.0), TypeError, "points must be .* not float"),
    (dict(points="0 0"), TypeError, "points must be .* not str"),
    (dict(points={0: 0}), TypeError, "points must be .* not dict"),
    (dict(points=np.zeros(3)), ValueError, r"not \(3,\)"),
    (dict(points=["a", "b"]), ValueError, "could not convert"),
    (dict(points=np.zeros((0, 2), np.float32)), ValueError, "points is empty: render needs at least one point"),
    (dict(points=[]), ValueError, "points is empty"),
    (dict(points=np.zeros(0, np.float32), kernel="band"), ValueError, "points is empty"),
    (dict(plugin="libvornix.so"), TypeError, "plugin must be a vornix.Plugin .* not str"),
    (dict(out=[[0] * 4] * 4), TypeError, "out must be a vornix.PixelArray or a writable C-contiguous uint32 numpy "
                                         r"array of shape \(height, width\), not list"),
    (dict(out=memoryview(np.zeros((4, 4), np.uint32))), TypeError, "out must be .*, not memoryview"),
    (dict(out=np.zeros((4, 4), np.int32)), TypeError, "out must be .*, not of dtype int32"),
    (dict(out=np.zeros((4, 4), np.float32)), TypeError, "out must be .*, not of dtype float32"),
    (dict(out=np.zeros((4, 4), ">u4")), TypeError, "out must be .*, not of dtype >u4"),
    (dict(out=np.zeros(16, np.uint32)), ValueError, r"out must be .*, not of shape \(16,\)"),
    (dict(out=np.zeros((1, 4, 4), np.uint32)), ValueError, r"not of shape \(1, 4, 4\)"),
    (dict(out=np.zeros((4, 8), np.uint32)[:, ::2]), ValueError, "rows have gaps .* numpy.ascontiguousarray"),
    (dict(out=np.zeros((4, 4), np.uint32).T), ValueError, "rows have gaps"),
    (dict(out=np.zeros((4, 4), np.uint32, order="F")), ValueError, "rows have gaps"),
    (dict(out=np.frombuffer(bytes(64), np.uint32).reshape(4, 4)), ValueError, "out must be .*, not read-only"),
    (dict(out=np.zeros((4, 3), np.uint32)), ValueError, "out is 3x4, not the size 4x4"),
    (dict(size=None, out=np.zeros((0, 4), np.uint32)), ValueError, "out has no pixels"),
    (dict(size=None, out=np.zeros((1, 65537), np.uint32)), ValueError,
     r"out: each side must be from 1 to 65536, not \(1, 65537\)"),
    (dict(out=vornix.PixelArray(3, 4)), ValueError, "out is 3x4, not the size 4x4"),
    (dict(size=None, out=vornix.PixelArray(0, 4)), ValueError, "out has no pixels"),
])
def test_render_refuses_bad_arguments(arguments, error, message):
    call = dict(points=BUILT_IN_POINTS, size=(4, 4))
    call.update(arguments)
    with pytest.raises(error, match=message):
        vornix.render(**call)


@pytest.mark.parametrize("kernel", ["whole", "band"])
def test_render_draws_into_out(kernel):
    points = random_points(9, 2)
    expected = vornix.render(points, size=(30, 20), kernel=kernel)
    image = vornix.PixelArray(30, 20)
    assert vornix.render(points, size=(30, 20), kernel=kernel, out=image).dtype == bool  # size may be repeated
    raw = vornix.render(random_points(3, 1), kernel=kernel, raw=True, out=image)
    again = vornix.render(points, kernel=kernel, raw=True, out=image)
    assert np.shares_memory(raw, image.numpy()) and np.shares_memory(again, raw)
    assert ((again == 0xFFFFFFFF) == expected).all()
    assert vornix.render(points).shape == (512, 512)


@pytest.mark.parametrize("kernel", ["whole", "band"])
@pytest.mark.parametrize("make_out", [
    lambda: np.full((20, 30), 7, np.uint32),
    lambda: np.full((20, 30), 7, np.dtype("uint32", metadata={"unit": "pixel"})),  # dtypes compared by equality
    lambda: np.full((40, 30), 7, np.uint32)[10:30],  # a view of whole rows inside a larger array
    lambda: np.full((20, 30), 7, np.uint32).view(np.memmap),  # a subclass
    lambda: np.asarray(vornix.PixelArray(30, 20)),  # the pixels of a PixelArray
], ids=["plain", "metadata", "rows", "subclass", "pixel-array"])
def test_render_draws_into_an_ndarray_in_place(kernel, make_out):
    points = random_points(9, 2)
    expected = vornix.render(points, size=(30, 20), kernel=kernel, raw=True)
    out = make_out()
    before = out.__array_interface__["data"][0]
    references, objects = sys.getrefcount(out), vornix.default_host().objects
    white = vornix.render(points, kernel=kernel, out=out)
    assert white.dtype == bool and ((out == 0xFFFFFFFF) == white).all() and (out == expected).all()
    assert out.__array_interface__["data"][0] == before  # drawn where it was: nothing copied
    # The pixels lent for the call are handed back with it: the buffer and the host's record.
    assert sys.getrefcount(out) == references and vornix.default_host().objects == objects
    out[:] = 7
    assert vornix.render(points, size=(30, 20), kernel=kernel, raw=True, out=out) is out
    assert (out == expected).all()


@pytest.mark.parametrize("name, arguments", [
    ("vornix_render", lambda image, points: (image, points)),
    ("vornix_render_threaded", lambda image, points: (image, points, 0, 4)),
])
def test_a_plugin_function_given_no_points_is_refused(plugin, name, arguments):
    image, empty = vornix.PixelArray(4, 4), vornix.FloatArray(np.zeros((0, 2), np.float32))
    with pytest.raises(vornix.RefusedCall, match=r"points: fewer than one \(x, y\) pair") as refused:
        getattr(plugin, name)(*arguments(image, empty))
    assert refused.value.function == name


def test_save_png_writes_pixel_arrays_and_refuses_what_is_no_image(tmp_path):
    image = vornix.render(BUILT_IN_POINTS, size=(12, 5), raw=True)
    pixels = vornix.PixelArray(12, 5)
    pixels.numpy()[:] = image
    vornix.save_png(pixels, tmp_path / "pixels.png")
    assert (decode_png((tmp_path / "pixels.png").read_bytes()) == (image == 0xFFFFFFFF)).all()
    for picture, error, message in [
        (np.zeros((2, 2, 2), bool), ValueError, "2-D image"),
        (np.zeros(4, bool), ValueError, "2-D image"),
        (np.zeros((2, 2)), TypeError, "not dtype float64"),
        (np.zeros((0, 3), bool), ValueError, "at least one pixel"),
        (np.full((2, 2), 5, np.uint32), ValueError, r"pixel \(0, 0\) is 0x00000005"),
    ]:
        with pytest.raises(error, match=message):
            vornix.save_png(picture, tmp_path / "bad.png")
    # A link is followed: the picture replaces the file it names, and the link stays.
    (tmp_path / "link.png").symlink_to("pixels.png")
    vornix.save_png(np.zeros((3, 3), bool), tmp_path / "link.png")
    assert (tmp_path / "link.png").is_symlink() and not decode_png((tmp_path / "pixels.png").read_bytes()).any()
    # The tool's words: a missing folder is named as the target is.
    with pytest.raises(OSError, match="cannot write .*no such directory/x.png: No such file or directory$"):
        vornix.save_png(np.zeros((2, 2), bool), tmp_path / "no such directory" / "x.png")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.png", "pixels.png"]  # nothing half-written



def test_save_png_levels_write_the_tools_files(tool_picture, tmp_path):
    # 2000 x 1200: 251-byte rows in three pieces, compressed by the band workers, cut inside rows.
    points, size = random_points(16, 9), (2000, 1200)
    image = vornix.render(points, size=size, kernel="band")
    written = {}
    for level in (1, 6, 9):
        expected, tool_png = tool_picture(points, size, "band", options=["--compression-level", str(level)])
        vornix.save_png(image, tmp_path / "module.png", level=level)
        written[level] = (tmp_path / "module.png").read_bytes()
        assert written[level] == tool_png, level
        assert (decode_png(written[level]) == image).all() and (expected == image).all()
    assert len(written[1]) > len(written[9])  # the level reaches zlib
    vornix.save_png(image, tmp_path / "default.png")
    assert (tmp_path / "default.png").read_bytes() == written[6]
    for level, error in [(0, ValueError), (10, ValueError), (-1, ValueError), (6.0, TypeError), ("6", TypeError)]:
        with pytest.raises(error, match="save_png: level"):
            vornix.save_png(image, tmp_path / "bad.png", level=level)
    assert not (tmp_path / "bad.png").exists()


def test_save_png_refuses_a_file_the_user_may_not_write():
    """As a shell's > refuses it; root may write any file, so a root run tries as nobody."""
    import pwd
    import shutil
    import tempfile

    folder = tempfile.mkdtemp()  # not under pytest's own folder, which only root may enter
    try:
        os.chmod(folder, 0o777)
        target = os.path.join(folder, "read-only.png")
        with open(target, "wb") as f:
            f.write(b"kept")
        os.chmod(target, 0o444)
        pid = os.fork() if os.geteuid() == 0 else None
        if pid == 0:
            code = 1
            try:
                nobody = pwd.getpwnam("nobody")
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
                vornix.save_png(np.zeros((2, 2), bool), target)
            except OSError as e:
                code = 0 if "cannot write " + target + ": Permission denied" in str(e) else 2
            finally:
                os._exit(code)
        if pid is None:
            with pytest.raises(OSError, match="cannot write .*read-only.png: Permission denied"):
                vornix.save_png(np.zeros((2, 2), bool), target)
        else:
            _, status = os.waitpid(pid, 0)
            assert os.waitstatus_to_exitcode(status) == 0
        with open(target, "rb") as f:
            assert f.read() == b"kept"
        assert os.listdir(folder) == ["read-only.png"]  # no temporary left behind
    finally:
        shutil.rmtree(folder)

def test_the_example_saves_both_kernels_side_by_side(tmp_path):
    example = pathlib.Path(__file__).resolve().parents[2] / "examples" / "field.py"
    output = tmp_path / "field.png"
    subprocess.run([sys.executable, str(example), "-o", str(output), "--points", "5", "--seed", "4", "--size", "40"],
                   check=True, stdout=subprocess.DEVNULL)
    picture = decode_png(output.read_bytes())
    points = np.random.default_rng(4).random((5, 2), dtype=np.float32)
    assert picture.shape == (40, 88) and picture[:, 40:48].all()
    assert (picture[:, :40] == vornix.render(points, size=(40, 40))).all()
    assert (picture[:, 48:] == vornix.render(points, size=(40, 40), kernel="band")).all()


def test_band_renders_from_several_threads_and_a_forked_child():
    # Renders share one pool of workers when they can; others at the same time start their own,
    # and a forked child, which has none of its parent's threads, starts afresh.
    points = random_points(12, 9)
    expected = vornix.render(points, size=(40, 90), kernel="band", threads=3)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        pictures = list(pool.map(lambda t: vornix.render(points, size=(40, 90), kernel="band", threads=t), [1, 2, 3, 4] * 3))
    assert all((picture == expected).all() for picture in pictures)
    child = os.fork()
    if child == 0:
        drawn = vornix.render(points, size=(40, 90), kernel="band", threads=2)
        os._exit(0 if (drawn == expected).all() else 1)
    assert os.waitpid(child, 0)[1] == 0


def test_save_png_takes_a_dtype_by_equality(tmp_path):
    image = vornix.render(BUILT_IN_POINTS, size=(9, 7))
    pixels = np.where(image, np.uint32(0xFFFFFFFF), np.uint32(0xFF000000)).astype(np.uint32)
    vornix.save_png(image, tmp_path / "reference.png")
    reference = (tmp_path / "reference.png").read_bytes()
    for name, variant in [
        ("pickled booleans", pickle.loads(pickle.dumps(image))),
        ("pickled pixels", pickle.loads(pickle.dumps(pixels))),
        ("booleans with metadata", image.astype(np.dtype(bool, metadata={"source": "test"}))),
        ("pixels with metadata", pixels.astype(np.dtype(np.uint32, metadata={"source": "test"}))),
    ]:
        vornix.save_png(variant, tmp_path / "variant.png")
        assert (tmp_path / "variant.png").read_bytes() == reference, name
    for name, variant in [
        ("big-endian pixels", pixels.astype(">u4")),
        ("Fortran-order booleans", np.asfortranarray(image)),
        ("Fortran-order pixels", np.asfortranarray(pixels)),
        ("transposed twice", image.T.copy().T),
    ]:
        assert vornix.png_bytes(variant) == reference, name
    # Strided views: every other row and column, the same picture as its copy.
    wide = vornix.render(BUILT_IN_POINTS, size=(18, 14))
    assert vornix.png_bytes(wide[::2, ::2]) == vornix.png_bytes(wide[::2, ::2].copy())
    assert vornix.png_bytes(wide[::-1]) == vornix.png_bytes(np.flipud(wide).copy())


# Points as numpy users make them: columns of x and y stacked and transposed (Fortran order), other
# dtypes, strided views, read-only arrays and lists all draw the picture of their float32 values.
@pytest.mark.parametrize("make", [
    lambda x, y: np.array([x, y]).T,
    lambda x, y: np.vstack([x, y]).T,
    lambda x, y: np.column_stack([x, y]).astype(np.float64)[::-1][::-1],
    lambda x, y: np.array([x, y, x]).T[:, :2],
    lambda x, y: np.stack([x, y], axis=1).astype(">f8"),
    lambda x, y: np.asfortranarray(np.stack([x, y], axis=1)),
    lambda x, y: list(zip(x.tolist(), y.tolist())),
], ids=["array.T", "vstack.T", "float64", "column slice", "big-endian", "fortran", "list of tuples"])
@pytest.mark.parametrize("kernel", ["whole", "band"])
def test_render_takes_points_in_any_layout(make, kernel):
    points = random_points(30, 5)
    x, y = points[:, 0].astype(np.float64), points[:, 1].astype(np.float64)
    source = make(x, y)
    expected = vornix.render(np.ascontiguousarray(np.asarray(source, np.float32)), (40, 33), kernel=kernel)
    np.testing.assert_array_equal(vornix.render(source, (40, 33), kernel=kernel), expected)
    np.testing.assert_array_equal(expected, vornix.render(points, (40, 33), kernel=kernel))


def test_png_bytes_are_the_file_save_png_writes_and_the_tools(tool_picture, tmp_path):
    # 700 x 900 is several pieces, compressed by the band workers.
    for points, size in [(BUILT_IN_POINTS, (9, 7)), (random_points(12, 4), (700, 900))]:
        expected, tool_png = tool_picture(points, size, "whole")
        image = vornix.render(points, size)
        pixels = vornix.PixelArray(*size)
        vornix.render(points, out=pixels)
        for level in (1, 6, 9):
            vornix.save_png(image, tmp_path / "saved.png", level=level)
            assert vornix.png_bytes(image, level=level) == (tmp_path / "saved.png").read_bytes()
            assert vornix.png_bytes(pixels, level) == vornix.png_bytes(image, level)
        assert vornix.png_bytes(image) == tool_png and (decode_png(tool_png) == image).all()
    for picture, error, message in [
        (np.zeros((2, 2)), TypeError, "png_bytes needs a bool image .*not dtype float64"),
        (np.zeros(4, bool), ValueError, "png_bytes needs a 2-D image"),
        (np.full((2, 2), 5, np.uint32), ValueError, r"png_bytes: .*pixel \(0, 0\) is 0x00000005"),
    ]:
        with pytest.raises(error, match=message):
            vornix.png_bytes(picture)
    with pytest.raises(ValueError, match="png_bytes: level"):
        vornix.png_bytes(image, level=10)


class Trickle:
    """A raw binary stream that takes at most `most` bytes a call, as a pipe or socket may."""

    def __init__(self, most):
        self.most, self.data = most, bytearray()

    def write(self, data):
        taken = bytes(data[:self.most])
        self.data += taken
        return len(taken)


def test_save_png_writes_to_binary_file_objects(tmp_path):
    image = vornix.render(random_points(10, 2), (300, 200))
    expected = vornix.png_bytes(image, level=3)
    memory = io.BytesIO(b"head:")
    memory.seek(0, io.SEEK_END)
    vornix.save_png(image, memory, level=3)
    assert memory.getvalue() == b"head:" + expected and not memory.closed  # written where it stood
    with open(tmp_path / "opened.png", "wb") as opened:
        vornix.save_png(image, opened, 3)
        assert not opened.closed
    assert (tmp_path / "opened.png").read_bytes() == expected
    with open(tmp_path / "raw.png", "wb", buffering=0) as raw:
        vornix.save_png(image, raw, 3)
    assert (tmp_path / "raw.png").read_bytes() == expected
    trickle = Trickle(333)
    vornix.save_png(image, trickle, 3)
    assert bytes(trickle.data) == expected
    with pytest.raises(TypeError, match="save_png: path must be a str, bytes or os.PathLike, not int"):
        vornix.save_png(image, 3)
    with open(tmp_path / "text.png", "w") as text, pytest.raises(TypeError, match=r"text file; .*binary mode \("):
        vornix.save_png(image, text)
    assert (tmp_path / "text.png").read_bytes() == b""
    with pytest.raises(ValueError, match="pixel"):  # refused before the file object is written to
        vornix.save_png(np.full((2, 2), 5, np.uint32), memory)
    assert memory.getvalue() == b"head:" + expected


def test_save_png_writes_to_standard_output():
    script = ("import sys, numpy, vornix\n"
              "vornix.save_png(numpy.eye(5, 7, dtype=bool), sys.stdout.buffer)\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, check=True, timeout=120)
    assert done.stdout == vornix.png_bytes(np.eye(5, 7, dtype=bool)) and done.stderr == b""


def test_a_picture_shows_in_pil_as_the_docs_say():
    Image = pytest.importorskip("PIL.Image")
    image = vornix.render(random_points(8, 6), (61, 40))
    from_png = Image.open(io.BytesIO(vornix.png_bytes(image)))
    assert from_png.size == (61, 40) and from_png.mode == "1"
    np.testing.assert_array_equal(np.asarray(from_png), image)
    np.testing.assert_array_equal(np.asarray(Image.fromarray(image)), image)


@pytest.mark.parametrize("make_path", [
    lambda folder: str(folder / "str.png"),
    lambda folder: os.fsencode(folder / "bytes.png"),
    lambda folder: folder / "pathlike.png",
    lambda folder: os.fsencode(folder) + b"/not-utf-8-\xff.png",
])
def test_save_png_takes_paths_as_open_does(tmp_path, make_path):
    path = make_path(tmp_path)
    vornix.save_png(vornix.render(BUILT_IN_POINTS, size=(4, 4)), path)
    with open(path, "rb") as written:
        assert written.read(8) == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("path, error, message", [
    ("with\0nul.png", ValueError, "path holds a NUL byte"),
    (b"with\0nul.png", ValueError, "path holds a NUL byte"),
    (3, TypeError, "path must be a str, bytes or os.PathLike, not int"),
    (None, TypeError, "path must be a str, bytes or os.PathLike, not NoneType"),
])
def test_save_png_refuses_what_is_no_path(tmp_path, path, error, message):
    os.chdir(tmp_path)
    with pytest.raises(error, match=message):
        vornix.save_png(vornix.render(BUILT_IN_POINTS, size=(4, 4)), path)
    assert os.listdir(tmp_path) == []


def test_load_takes_paths_as_open_does(host):
    path = os.environ["VORNIX_PLUGIN"]
    for form in (path, os.fsencode(path), pathlib.Path(path)):
        assert "vornix_render" in host.load(form).functions
    with pytest.raises(ValueError, match="load: path holds a NUL byte"):
        host.load(path + "\0")


@pytest.mark.parametrize("kernel", ["whole", "band"])
@pytest.mark.parametrize("value", [np.nan, np.inf, -np.inf])
def test_non_finite_points_draw_white_with_a_warning(kernel, value):
    points = BUILT_IN_POINTS.copy()
    points[1, 0] = value
    with pytest.warns(RuntimeWarning, match="render: 1 point coordinates are not finite"):
        image = vornix.render(points, size=(8, 8), kernel=kernel)
    if np.isnan(value):
        assert image.all()  # a NaN makes every sum NaN
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vornix.render(BUILT_IN_POINTS, size=(8, 8), kernel=kernel)
        warnings.simplefilter("error", RuntimeWarning)
        with pytest.raises(RuntimeWarning):
            vornix.render(points, size=(8, 8), kernel=kernel)


@pytest.mark.parametrize("kernel", ["whole", "band"])
def test_render_draws_with_the_plugin_given(kernel):
    own = vornix.Host()
    plugin = own.load(os.environ["VORNIX_PLUGIN"])
    expected = vornix.render(BUILT_IN_POINTS, size=(20, 12), kernel=kernel)
    assert (vornix.render(BUILT_IN_POINTS, size=(20, 12), kernel=kernel, plugin=plugin) == expected).all()
    pixels = vornix.render(BUILT_IN_POINTS, size=(20, 12), kernel=kernel, plugin=plugin, raw=True)
    assert ((pixels == 0xFFFFFFFF) == expected).all()
    # Both pictures are of the chosen plug-in's host: the raw one, and the pixels kept of the other.
    assert own.objects == 2
    del pixels
    assert own.objects == 1


def test_ctrl_c_stops_a_band_render():
    # The picture is long by construction: its points are doubled until one band takes 50 ms on
    # this machine, and it has the strips of a minute. The signal is sent once the first pixel is
    # seen drawn, and the child says how many rows were drawn when it stopped; a render that
    # looked for the signal only at its end would have drawn them all.
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent("""
        import sys, threading, time, numpy as np, vornix
        width, count = 256, 1024
        while True:
            points = np.random.default_rng(9).random((count, 2), dtype=np.float32)
            start = time.monotonic()
            vornix.render(points, size=(width, 16), kernel="band", threads=1)
            band = time.monotonic() - start
            if band >= 0.05:
                break
            count *= 2
        out = np.zeros((16 * min(4096, int(60 / band) + 1), width), dtype=np.uint32)

        def tell_when_drawing():
            while out[0, 0] == 0:
                time.sleep(0.001)
            print("drawing", flush=True)

        threading.Thread(target=tell_when_drawing, daemon=True).start()
        try:
            vornix.render(points, kernel="band", threads=1, out=out)
        except KeyboardInterrupt:
            print("interrupted", int(np.count_nonzero(out[:, -1])), len(out), flush=True)
            sys.exit(0)
        print("finished", flush=True)
    """)], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "drawing\n"
        child.send_signal(signal.SIGINT)
        said, drawn, rows = child.stdout.readline().split()
        assert said == "interrupted" and int(drawn) < int(rows), "the render went on to its end"
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
        child.wait()


BROKEN = os.environ.get("VORNIX_BROKEN_PLUGINS", "")


def drawn_by(plugin, points, kernel):
    """Rows 16 to 32 of a 20 x 32 picture as kernel draws them: render's kernels, or a
    chunk of vornix.distributed as booleans ("rows") or as its compressed piece ("piece")."""
    if kernel == "rows":
        return vornix._vornix._draw_rows(vornix.FloatArray(points), 20, 32, 16, 32, plugin)
    if kernel == "piece":
        return vornix._vornix._compress_rows(vornix.FloatArray(points), 20, 32, 16, 32, 6, plugin)
    return vornix.render(points, size=(20, 32), kernel=kernel, plugin=plugin)[16:]


# Plug-ins whose refusals differ from the kit's diagnosis, each the plug-in with one fault
# (tests/broken/<fault>.patch): the module follows what the plug-in drew, and asks the
# diagnosis only why a call drew nothing. Where the diagnosis sees no reason, the reason is the
# first pixel left undrawn: undrawn_row rows into what drawn_by draws (the picture, or the chunk
# from row 16), None when the plug-in draws it all.
@pytest.mark.skipif(not BROKEN, reason="needs VORNIX_BROKEN_PLUGINS, the build's broken plug-ins")
@pytest.mark.parametrize("kernel", ["whole", "band", "rows", "piece"])
@pytest.mark.parametrize("fault, pairs, diagnosis, undrawn_row", [
    # Its ZEB_Init takes float arrays out of the host's class map, which the diagnosis
    # reads, and it draws them without looking: drawn, as the plug-in drew it.
    ("points-class-unchecked", 4, "points: class 20 is not usable as class 20 (class_compat_map[20][20] is 0)",
     None),
    # It refuses one pair, which the diagnosis allows: nothing is drawn.
    ("single-pair-refused", 1, "", 0),
    ("single-pair-refused", 2, "", None),
    # Each call draws its first row and stops: a first pixel drawn is not a picture drawn.
    ("first-row-only", 4, "", 1),
])
def test_the_module_follows_the_plugin_not_the_diagnosis(kernel, fault, pairs, diagnosis, undrawn_row):
    own = vornix.Host()  # the map a plug-in changes is its host's alone
    plugin = own.load(os.path.join(BROKEN, fault + ".so"))
    points = BUILT_IN_POINTS[:pairs]
    # What the diagnosis says of the whole call, as a direct call of the function reports it.
    try:
        plugin.vornix_render(vornix.PixelArray(20, 32, host=own), vornix.FloatArray(points, host=own))
        said = ""
    except vornix.RefusedCall as error:
        said = error.reason
    assert said == diagnosis
    if undrawn_row is None:
        expected = drawn_by(None, points, kernel)
        got = drawn_by(plugin, points, kernel)
        assert got == expected if kernel == "piece" else (got == expected).all()
    else:
        with pytest.raises(vornix.RefusedCall) as error:
            drawn_by(plugin, points, kernel)
        name = "vornix_render" if kernel == "whole" else "vornix_render_threaded"
        row = undrawn_row + (16 if kernel in ("rows", "piece") else 0)
        refused = "pixel (0, %d) is 0x00000000, neither white (0xFFFFFFFF) nor black (0xFF000000)" % row
        assert (error.value.function, error.value.reason) == (name, refused)


@pytest.mark.skipif(not BROKEN, reason="needs VORNIX_BROKEN_PLUGINS, the build's broken plug-ins")
@pytest.mark.parametrize("kernel", ["whole", "band"])
def test_a_plugin_that_stops_short_cannot_pass_off_an_earlier_picture(kernel):
    # out holds a picture of the bundled plug-in's: every pixel a colour, but for the rows the
    # broken one leaves, not its drawing.
    plugin = vornix.Host().load(os.path.join(BROKEN, "first-row-only.so"))
    out = np.array(vornix.render(BUILT_IN_POINTS, size=(20, 32), kernel=kernel, raw=True))
    with pytest.raises(vornix.RefusedCall) as error:
        vornix.render(BUILT_IN_POINTS, kernel=kernel, out=out, plugin=plugin)
    assert error.value.reason.startswith("pixel (0, 1) is 0x00000000,")
