"""The host seen from Python: loading plug-ins, their registered functions as
callables, argument conversion by type code, refusals and the object account."""
import gc
import inspect
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import vornix
from conftest import BUILT_IN_POINTS


def test_registration_is_seen_in_order_with_descriptions(plugin):
    assert list(plugin.functions) == ["vornix_render", "vornix_render_threaded"]
    expected = {"vornix_render": (3, 3), "vornix_render_threaded": (3, 3, 1, 1)}
    for name, function in plugin.functions.items():
        assert function.name == name
        assert function.argument_types == expected[name]
        assert function.argument_classes == ("",) * len(expected[name])
        assert function.result_type == 0 and function.result_class == "" and function.last == 0
    assert plugin.vornix_render_threaded.name == "vornix_render_threaded"
    with pytest.raises(AttributeError, match="no function \"vornix_draw\""):
        plugin.vornix_draw


def test_load_takes_paths_and_names_what_fails(host, tmp_path):
    bundled = os.environ["VORNIX_PLUGIN"]
    assert list(host.load(pathlib.Path(bundled)).functions) == ["vornix_render", "vornix_render_threaded"]
    with pytest.raises(OSError, match="cannot load .*missing.so"):
        host.load(tmp_path / "missing.so")
    not_a_plugin = tmp_path / "text.so"
    not_a_plugin.write_text("no library here")
    with pytest.raises(OSError, match="cannot load"):
        host.load(not_a_plugin)
    with pytest.raises(OSError, match="has no ZEB_Init"):
        host.load(vornix._vornix.__file__)  # a shared library, but not a plug-in


def test_load_refuses_what_is_no_regular_file_at_once(tmp_path):
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    # In a child, so that a load that waits on the FIFO fails the test at the timeout (a bound
    # on a hang, not a measure) instead of hanging the run.
    code = (
        "import sys, vornix\n"
        "for path in sys.argv[1:]:\n"
        "    try:\n"
        "        vornix.Host().load(path)\n"
        "    except OSError as e:\n"
        "        print(e)\n"
    )
    paths = [str(fifo), str(tmp_path), "/dev/null"]
    done = subprocess.run([sys.executable, "-c", code, *paths], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [f"cannot load {p}: {p}: not a regular file" for p in paths]


def test_calls_draw_into_host_arrays(plugin, host):
    image = vornix.PixelArray(20, 9, host=host)
    points = vornix.FloatArray(BUILT_IN_POINTS, host=host)
    assert plugin.vornix_render(image, points) is None
    pixels = image.numpy()
    assert set(np.unique(pixels)) <= {0xFFFFFFFF, 0xFF000000} and (pixels == 0xFFFFFFFF).any()
    # Rows 3 to 6 of the band kernel; the rows around them stay untouched.
    band = vornix.PixelArray(20, 9, host=host)
    plugin.vornix_render_threaded(band, points, 3, 4)
    drawn = band.numpy()
    assert (drawn[:3] == 0).all() and (drawn[7:] == 0).all() and (drawn[3:7] != 0).all()


def test_integer_cells_pass_the_low_32_bits(plugin, host):
    image = vornix.PixelArray(4, 32, host=host)
    points = vornix.FloatArray(BUILT_IN_POINTS, host=host)
    # 16 given as a numpy integer, and as itself: the same cell.
    plugin.vornix_render_threaded(image, points, np.int64(16), 16)
    assert (image.numpy()[16:] != 0).all() and (image.numpy()[:16] == 0).all()
    # -1 arrives as 4294967295, which passes the height: refused, not an error of the conversion.
    with pytest.raises(vornix.RefusedCall):
        plugin.vornix_render_threaded(image, points, -1, 2)


@pytest.mark.parametrize("arguments, error, message", [
    (lambda image, points: (image,), TypeError, "takes 2 arguments \\(1 given\\)"),
    (lambda image, points: (image, points, 0), TypeError, "takes 2 arguments \\(3 given\\)"),
    (lambda image, points: (image, None), TypeError, "argument 2 must be a host object"),
    (lambda image, points: (image, BUILT_IN_POINTS), TypeError, "argument 2 must be a host object.*ndarray"),
    (lambda image, points: (7, points), TypeError, "argument 1 must be a host object.*int"),
])
def test_whole_kernel_arguments_are_checked(plugin, host, arguments, error, message):
    image = vornix.PixelArray(2, 2, host=host)
    points = vornix.FloatArray(BUILT_IN_POINTS, host=host)
    with pytest.raises(error, match=message):
        plugin.vornix_render(*arguments(image, points))
    assert (image.numpy() == 0).all()


@pytest.mark.parametrize("first, count, error, message", [
    (1.0, 1, TypeError, "argument 3 must be an integer, not float"),
    ("0", 1, TypeError, "argument 3 must be an integer, not str"),
    (0, None, TypeError, "argument 4 must be an integer, not NoneType"),
    (2 ** 32, 1, OverflowError, "argument 3 must be from -2147483648 to 4294967295, not 4294967296"),
    (0, -2 ** 31 - 1, OverflowError, "argument 4 must be from -2147483648 to 4294967295, not -2147483649"),
    (0, 10 ** 30, OverflowError, "argument 4 must be from"),
])
def test_band_kernel_integers_are_checked(plugin, host, first, count, error, message):
    image = vornix.PixelArray(2, 2, host=host)
    points = vornix.FloatArray(BUILT_IN_POINTS, host=host)
    with pytest.raises(error, match=message):
        plugin.vornix_render_threaded(image, points, first, count)


def refusal_cases(host):
    """(what, destination, points, rows or None for the whole kernel, the reason)."""
    image = vornix.PixelArray(8, 8, host=host)
    points = vornix.FloatArray(BUILT_IN_POINTS, host=host)
    pixels_as_points = "points: class 25 is not usable as class 20 (class_compat_map[25][20] is 0)"
    return [
        ("points not a float array", image, vornix.PixelArray(2, 2, host=host), None, pixels_as_points),
        ("no points", image, vornix.FloatArray(np.zeros(0, np.float32), host=host), None,
         "points: fewer than one (x, y) pair (zebArrayGetNumElements is 0)"),
        ("empty destination", vornix.PixelArray(0, 0, host=host), points, None,
         "destination: no storage (zebArrayGetPointer is null)"),
        ("strip past the end", image, points, (4, 5), "rows: first row 4 + row count 5 = 9 exceeds the height 8"),
        ("first row -1", image, points, (-1, 2),
         "rows: first row 4294967295 + row count 2 = 4294967297 exceeds the height 8"),
        ("band, points not a float array", image, image, (0, 1), pixels_as_points),
    ]


def test_refused_calls_say_why(plugin, host):
    for what, destination, points, rows, reason in refusal_cases(host):
        function = plugin.vornix_render if rows is None else plugin.vornix_render_threaded
        with pytest.raises(vornix.RefusedCall) as refused:
            function(destination, points, *(rows or ()))
        assert (refused.value.function, refused.value.reason) == (function.name, reason), what
        assert str(refused.value) == function.name + " drew nothing: " + reason
        assert (destination.numpy() == 0).all(), what
    assert issubclass(vornix.RefusedCall, RuntimeError)


def test_ten_thousand_calls_leave_no_object_behind(plugin, host):
    gc.collect()
    start = host.objects
    points = np.array(BUILT_IN_POINTS)
    for i in range(10_000):
        image = vornix.PixelArray(1, 1, host=host)
        plugin.vornix_render(image, vornix.FloatArray(points, host=host))
        if i % 10 == 0:
            with pytest.raises(vornix.RefusedCall):
                plugin.vornix_render_threaded(image, vornix.FloatArray(points[:0], host=host), 0, 1)
            with pytest.raises(TypeError):
                plugin.vornix_render(image, points)
        assert host.objects >= start + 1  # the image, at least, is outstanding here
    del image
    gc.collect()
    assert host.objects == start


def test_a_plugin_outlives_the_host_object_that_loaded_it(tmp_path):
    # Two hosts load the same file; the one the file consults goes out of scope first.
    first = vornix.Host()
    render = first.load().vornix_render
    second = vornix.Host()
    second.load()
    del second
    gc.collect()
    image = vornix.PixelArray(5, 5, host=first)
    render(image, vornix.FloatArray(BUILT_IN_POINTS, host=first))
    assert (image.numpy() != 0).all()


def test_dir_lists_the_registered_functions(plugin):
    names = dir(plugin)
    assert {"vornix_render", "vornix_render_threaded", "functions", "path", "host"} <= set(names)
    assert names == sorted(names)


def test_wrappers_of_one_thing_compare_equal(host):
    plugin, other = host.load(), vornix.Host().load()
    cases = [
        (host, plugin.host, vornix.Host()),
        (vornix.default_host(), vornix.default_host(), host),
        (plugin, plugin, other),
        (plugin.vornix_render, plugin.functions["vornix_render"], plugin.vornix_render_threaded),
        (plugin.vornix_render, plugin.vornix_render, other.vornix_render),
    ]
    for first, same, different in cases:
        assert first == same and hash(first) == hash(same) and not first != same
        assert first != different
        assert first != "not a wrapper"
    assert len({plugin.vornix_render, plugin.functions["vornix_render"]}) == 1


@pytest.mark.parametrize("public", [
    vornix.render, vornix.save_png, vornix.default_host, vornix.Host.load, vornix.Function.__call__,
    vornix.PixelArray, vornix.FloatArray,
], ids=lambda f: f.__qualname__)
def test_public_names_document_their_parameters_in_numpy_style(public):
    doc = inspect.cleandoc(public.__doc__ or "")
    assert "Parameters\n----------" in doc or "Returns\n-------" in doc, doc
