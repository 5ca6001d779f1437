"""Host arrays and numpy share their storage both ways; bad buffers and sizes are
refused with the named exception, never a crash; arrays pickle by value."""
import array
import concurrent.futures
import gc
import multiprocessing
import pickle
import weakref

import numpy as np
import pytest

import vornix
from conftest import BUILT_IN_POINTS


def test_pixel_array_and_its_view_share_storage(host, plugin):
    image = vornix.PixelArray(6, 4, host=host)
    view = image.numpy()
    assert view.shape == (4, 6) and view.dtype == np.uint32 and (image.width, image.height) == (6, 4)
    view[1, 2] = 7  # through numpy, seen by the host's array
    assert image[1, 2] == 7
    image[3, 5] = 0xFFFFFFFF  # through the host's array, seen by numpy
    assert view[3, 5] == 0xFFFFFFFF and image[-1, -1] == 0xFFFFFFFF
    plugin.vornix_render(image, vornix.FloatArray(BUILT_IN_POINTS, host=host))  # the plug-in writes
    assert np.shares_memory(view, image.numpy()) and (view != 7).all() and (view != 0).all()
    del image
    gc.collect()
    assert host.objects == 1 and view.sum() > 0  # the view keeps its array alive
    del view
    gc.collect()
    assert host.objects == 0


def test_float_array_and_its_buffer_share_storage(host, plugin):
    values = np.array(BUILT_IN_POINTS)
    points = vornix.FloatArray(values, host=host)
    assert len(points) == 8 and np.shares_memory(points.numpy(), values) and points.numpy().shape == (4, 2)
    values[0, 1] = 0.5  # through numpy, seen by the host's array
    assert points[1] == 0.5
    points[2] = 0.25  # through the host's array, seen by numpy
    assert values[1, 0] == 0.25 and points[-8] == values[0, 0]
    # The plug-in reads the buffer itself: a change there changes the picture.
    before, after = vornix.PixelArray(16, 16, host=host), vornix.PixelArray(16, 16, host=host)
    plugin.vornix_render(before, points)
    values[:] = [[0.5, 0.5], [0.1, 0.9], [0.9, 0.1], [0.3, 0.3]]
    plugin.vornix_render(after, points)
    fresh = vornix.PixelArray(16, 16, host=host)
    plugin.vornix_render(fresh, vornix.FloatArray(values.copy(), host=host))
    assert (after.numpy() == fresh.numpy()).all() and (after.numpy() != before.numpy()).any()


def test_float_array_keeps_its_buffer_alive(host, plugin):
    values = np.array(BUILT_IN_POINTS).reshape(-1)
    alive = weakref.ref(values)
    points = vornix.FloatArray(values, host=host)
    del values
    gc.collect()
    assert alive() is not None
    image = vornix.PixelArray(3, 3, host=host)
    plugin.vornix_render(image, points)
    assert (image.numpy() != 0).all()
    del points
    gc.collect()
    assert alive() is None


def test_other_buffers_and_empty_ones(host):
    plain = array.array("f", [0.25, 0.75])
    assert vornix.FloatArray(plain, host=host)[1] == 0.75
    assert vornix.FloatArray(memoryview(plain), host=host)[0] == 0.25
    assert len(vornix.FloatArray(np.zeros((0, 2), np.float32), host=host)) == 0


def test_the_buffer_may_not_move_while_a_float_array_points_into_it(host):
    plain = array.array("f", [0.25, 0.75])
    points = vornix.FloatArray(plain, host=host)
    with pytest.raises(BufferError):
        plain.append(1.0)
    del points
    plain.append(1.0)
    assert len(plain) == 3


def read_only(values):
    values = np.array(values, np.float32)
    values.flags.writeable = False
    return values


@pytest.mark.parametrize("source, error, message", [
    ("0.5", TypeError, "array-like of numbers .*not str"),
    (None, TypeError, "not NoneType"),
    (["a", "b"], ValueError, "could not convert"),
    (np.zeros(3, np.float32), ValueError, r"shape \(n, 2\) or \(2n,\), not \(3,\)"),
    (np.zeros((2, 3), np.float32), ValueError, r"not \(2, 3\)"),
    (np.zeros((2, 2, 2), np.float32), ValueError, r"not \(2, 2, 2\)"),
    (np.float32(1.0), ValueError, r"not \(\)"),
    (np.zeros((3, 2), np.float64).T, ValueError, r"not \(2, 3\)"),  # a copy keeps the shape
])
def test_float_array_refuses_what_is_no_set_of_pairs(host, source, error, message):
    with pytest.raises(error, match=message):
        vornix.FloatArray(source, host=host)
    assert host.objects == 0


def fortran(values):
    return np.asfortranarray(values)


# What numpy users hand over: the columns of np.array([x, y]).T, other dtypes and byte orders,
# strided views, read-only memory, plain lists. Each is copied into float32 in C order; only a
# writable C-contiguous float32 buffer is used itself.
@pytest.mark.parametrize("make, shared", [
    (lambda v: np.array([v[:, 0], v[:, 1]]).T, False),
    (lambda v: np.vstack([v[:, 0], v[:, 1]]).T, False),
    (lambda v: fortran(v), False),
    (lambda v: v.astype(np.float64), False),
    (lambda v: v.astype(">f4"), False),
    (lambda v: (v * 4).astype(np.int32), False),
    (lambda v: np.repeat(v, 2, axis=0)[::2], False),
    (lambda v: np.hstack([v, v])[:, :2], False),
    (lambda v: v.reshape(-1)[::1], True),
    (lambda v: read_only(v), False),
    (lambda v: np.frombuffer(v.tobytes(), np.float32), False),
    (lambda v: v.tolist(), False),
    (lambda v: array.array("d", v.reshape(-1).tolist()), False),
    (lambda v: v, True),
], ids=["array.T", "vstack.T", "fortran", "float64", "big-endian", "int32", "row stride", "column slice",
        "flat", "read-only", "bytes", "list", "array of double", "float32"])
def test_float_array_takes_any_layout_and_dtype(host, make, shared):
    values = np.array(BUILT_IN_POINTS)
    source = make(values)
    points = vornix.FloatArray(source, host=host)
    expected = np.asarray(source, dtype=np.float32)
    assert points.numpy().shape == expected.shape and points.numpy().flags.c_contiguous
    np.testing.assert_array_equal(points.numpy(), expected)
    assert np.shares_memory(points.numpy(), source) == shared


@pytest.mark.parametrize("width, height, host_argument, error, message", [
    (-1, 2, None, ValueError, "width must be from 0 to 4294967295, not -1"),
    (2, 2 ** 32, None, ValueError, "height must be from 0 to 4294967295"),
    (1.5, 2, None, TypeError, "width must be an integer, not float"),
    ("3", 2, None, TypeError, "width must be an integer, not str"),
    (2 ** 16, 2 ** 16, None, ValueError, "at most 4294967295 pixels"),
    (2, 2, "host", TypeError, "host must be a vornix.Host or None, not str"),
])
def test_pixel_array_refuses_bad_sizes(width, height, host_argument, error, message):
    with pytest.raises(error, match=message):
        vornix.PixelArray(width, height, host=host_argument)


def test_indexes_outside_an_array_raise_index_error(host):
    image, points = vornix.PixelArray(3, 2, host=host), vornix.FloatArray(BUILT_IN_POINTS, host=host)
    for at in [(2, 0), (0, 3), (-3, 0)]:
        with pytest.raises(IndexError):
            image[at]
    for at in [8, -9]:
        with pytest.raises(IndexError):
            points[at]
    with pytest.raises(ValueError):
        image[0, 0] = -1
    empty = vornix.PixelArray(0, 5, host=host)
    assert empty.numpy().shape == (5, 0)


def _pixels(host):
    a = vornix.PixelArray(3, 2, host=host)
    a[1, 2] = 7
    return a, np.array([[0, 0, 0], [0, 0, 7]], dtype=np.uint32)


def _floats(host):
    values = np.array([[0.5, 1.5], [2.5, 3.5]], dtype=np.float32)
    return vornix.FloatArray(values, host=host), values


@pytest.mark.parametrize("make", [_pixels, _floats], ids=["PixelArray", "FloatArray"])
def test_numpy_sees_the_array_through_its_protocols_without_a_copy(host, make):
    array, expected = make(host)
    for view in (np.asarray(array), np.asarray(memoryview(array)), np.array(array, copy=False)):
        assert view.dtype == expected.dtype and view.shape == expected.shape
        assert (view == expected).all()
        view[0, 0] = 5  # written through to the host's storage
        assert array.numpy()[0, 0] == 5
        view[0, 0] = 0
    copied = np.asarray(array, dtype=np.float64)
    assert copied.dtype == np.float64 and (copied == expected).all()
    copied[0, 0] = 9
    assert array.numpy()[0, 0] == 0
    assert np.array(array, copy=True) is not None and not np.shares_memory(np.array(array, copy=True), array.numpy())
    assert not memoryview(array).readonly


def test_a_pixel_array_behaves_as_its_height_by_width_view(host):
    array, expected = _pixels(host)
    assert len(array) == 2 and array.shape == (2, 3) == expected.shape
    assert [row.tolist() for row in array] == expected.tolist()
    empty = vornix.PixelArray(0, 4, host=host)
    assert len(empty) == 4 and np.asarray(empty).shape == (4, 0) and memoryview(empty).nbytes == 0
    # A view keeps the array's storage alive after the last reference to the array goes.
    view = np.asarray(vornix.PixelArray(2, 2, host=host))
    gc.collect()
    view[:] = 3
    assert (view == 3).all()


def test_arrays_pickle_by_value_into_the_default_host(host):
    pixels = vornix.PixelArray(5, 3, host=host)
    pixels.numpy()[:] = np.arange(15, dtype=np.uint32).reshape(3, 5) * 0x01010101
    floats = vornix.FloatArray(np.array(BUILT_IN_POINTS), host=host)
    flat = vornix.FloatArray(np.array(BUILT_IN_POINTS).reshape(-1), host=host)
    for original in (pixels, floats, flat, vornix.PixelArray(0, 4, host=host)):
        copy = pickle.loads(pickle.dumps(original, protocol=pickle.HIGHEST_PROTOCOL))
        assert type(copy) is type(original) and copy.class_id == original.class_id
        np.testing.assert_array_equal(copy.numpy(), original.numpy())
        assert copy.numpy().shape == original.numpy().shape
        assert original.numpy().size == 0 or not np.shares_memory(copy.numpy(), original.numpy())
    assert host.objects == 4  # the copies are the default host's
    copy = pickle.loads(pickle.dumps(pixels))
    copy[0, 0] = 9
    assert pixels[0, 0] == 0


@pytest.mark.parametrize("make, name", [
    (lambda host: host, "Host"),
    (lambda host: host.load(), "Plugin"),
    (lambda host: host.load().vornix_render, "Function"),
])
def test_hosts_and_what_they_loaded_refuse_to_pickle(host, make, name):
    with pytest.raises(TypeError, match="cannot pickle a vornix.%s: .*a loaded library cannot travel" % name):
        pickle.dumps(make(host))


def checksum(image):
    return image.width, image.height, int(image.numpy().astype(np.uint64).sum())


def drawn(size):
    image = vornix.PixelArray(*size)
    vornix.render(BUILT_IN_POINTS, out=image)
    return image


def test_a_picture_crosses_a_process_pool_whole():
    image = drawn((40, 30))
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("spawn")) as pool:
        assert pool.submit(checksum, image).result(timeout=120) == checksum(image)
        back = pool.submit(drawn, (40, 30)).result(timeout=120)
    np.testing.assert_array_equal(back.numpy(), image.numpy())
