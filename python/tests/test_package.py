"""The package over the compiled extension: signatures, Python's own argument
errors, pickling by reference, the version, and what ships with it."""
import inspect
import os
import pathlib
import pickle
import re
import subprocess
import sys

import numpy as np
import pytest

import vornix

from conftest import random_points, stated

FUNCTIONS = {
    "render": ["points", "size", "kernel", "threads", "raw", "out", "plugin"],
    "save_png": ["image", "path", "level"],
    "png_bytes": ["image", "level"],
    "default_host": [],
}


@pytest.mark.parametrize("name, parameters", FUNCTIONS.items())
def test_functions_have_real_signatures_and_pickle_by_reference(name, parameters):
    function = getattr(vornix, name)
    assert list(inspect.signature(function).parameters) == parameters
    assert pickle.loads(pickle.dumps(function)) is function
    assert function.__module__ == "vornix"


@pytest.mark.parametrize("call, message", [
    (lambda: vornix.render([[0.0, 0.0]], sise=(4, 4)), "render() got an unexpected keyword argument 'sise'"),
    (lambda: vornix.save_png([[True]], "a.png", mode=1), "save_png() got an unexpected keyword argument 'mode'"),
    (lambda: vornix.render(), "render() missing 1 required positional argument: 'points'"),
    (lambda: vornix.default_host(1), "default_host() takes 0 positional arguments but 1 was given"),
])
def test_argument_mistakes_get_pythons_own_messages(call, message):
    with pytest.raises(TypeError) as error:
        call()
    assert str(error.value) == message


@pytest.mark.parametrize("method, parameters", [
    (vornix.Host.load, ["self", "path"]),
    (vornix.Function.__call__, ["self", "arguments"]),
    (vornix.PixelArray.numpy, ["self"]),
    (vornix.PixelArray.__array__, ["self", "dtype", "copy"]),
    (vornix.FloatArray.numpy, ["self"]),
    (vornix.FloatArray.__array__, ["self", "dtype", "copy"]),
])
def test_methods_have_real_signatures_and_their_docstrings(method, parameters):
    assert list(inspect.signature(method).parameters) == parameters
    # The compiled docstring without its C++ signature line.
    assert method.__doc__.split("\n")[0].endswith(".") and "vornix_python" not in method.__doc__
    assert method.__module__ == "vornix" and method.__qualname__.split(".")[0] in vornix.__all__


@pytest.mark.parametrize("call, message", [
    (lambda host: host.load(pth="libvornix.so"), "Host.load() got an unexpected keyword argument 'pth'"),
    (lambda host: host.load().vornix_render(image=1), "Function.__call__() got an unexpected keyword argument 'image'"),
    (lambda host: vornix.PixelArray(1, 1, host=host).numpy(1), "PixelArray.numpy() takes 1 positional argument but 2 "
                                                                "were given"),
    (lambda host: vornix.FloatArray(np.zeros(2, np.float32), host=host).__array__(dtpe=None),
     "FloatArray.__array__() got an unexpected keyword argument 'dtpe'"),
])
def test_method_mistakes_get_pythons_own_messages(host, call, message):
    with pytest.raises(TypeError) as error:
        call(host)
    assert str(error.value) == message


def test_render_passes_every_argument_through(host):
    plugin = host.load()
    out = vornix.PixelArray(5, 3, host=host)
    pixels = vornix.render(points=[[0.0, 0.0], [1.0, 1.0]], size=(5, 3), kernel="band", threads=2, raw=True,
                           out=out, plugin=plugin)
    assert pixels.shape == (3, 5) and (pixels == out.numpy()).all()
    with pytest.raises(ValueError, match="threads must be from 1 to 1024, not 0"):
        vornix.render([[0.0, 0.0]], kernel="band", threads=0)


@pytest.mark.parametrize("name", ["Host", "Plugin", "Function", "HostObject", "PixelArray", "FloatArray",
                                  "RefusedCall"])
def test_classes_are_named_as_the_package_exports_them(name):
    cls = getattr(vornix, name)
    assert cls.__module__ == "vornix" and cls.__qualname__ == name
    assert pickle.loads(pickle.dumps(cls)) is cls
    assert name in vornix.__all__


def test_version_is_the_projects():
    tool = subprocess.run([os.environ["VORNIX_TOOL"], "--version"], check=True, capture_output=True, text=True)
    assert tool.stdout.split()[:2] == ["vornix-render", vornix.__version__]
    assert vornix.__version__ == vornix._vornix.__version__


def test_types_ship_beside_the_package():
    folder = pathlib.Path(vornix.__file__).parent
    assert (folder / "py.typed").is_file()
    stub = (folder / "_vornix.pyi").read_text()
    # Every public class of the compiled part has a type.
    for name in vornix.__all__:
        if isinstance(getattr(vornix, name), type):
            assert "class %s" % name in stub, name
    assert "__version__: str" in stub


def holds_threads(low, high, tmp_path):
    for threads in (low, high):
        assert vornix.render([[0.5, 0.5]], (3, 40), kernel="band", threads=threads).shape == (40, 3)
    for threads in (low - 1, high + 1):
        with pytest.raises(ValueError, match="threads must be from"):
            vornix.render([[0.5, 0.5]], (3, 40), kernel="band", threads=threads)


def holds_sides(low, high, tmp_path):
    for size in [(low, high), (high, low)]:
        assert vornix.render([[0.5, 0.5]], size).shape == size[::-1]
    for size in [(high + 1, 1), (1, high + 1), (low - 1, 1)]:
        with pytest.raises(ValueError, match="must be from"):
            vornix.render([[0.5, 0.5]], size)


def holds_default_size(width, height, tmp_path):
    assert vornix.render([[0.5, 0.5]]).shape == (height, width)


def holds_levels(low, high, tmp_path):
    for level in (low, high):
        vornix.save_png(np.ones((2, 9), bool), tmp_path / "ok.png", level=level)
    for level in (low - 1, high + 1):
        with pytest.raises(ValueError, match="level"):
            vornix.save_png(np.ones((2, 9), bool), tmp_path / "refused.png", level=level)


def holds_png_levels(low, high, tmp_path):
    assert [len(vornix.png_bytes(np.ones((2, 9), bool), level=level)) > 0 for level in (low, high)] == [True, True]
    for level in (low - 1, high + 1):
        with pytest.raises(ValueError, match="png_bytes: level"):
            vornix.png_bytes(np.ones((2, 9), bool), level=level)


# A docstring's numbers, and what the call then does at and past them: a number
# written into a docstring by hand, or a limit the call checks that is not the one
# the docstring is made from, fails here.
@pytest.mark.parametrize("function, pattern, holds", [
    (vornix.render, r"threads : int, optional From (\d+) to (\d+), for", holds_threads),
    (vornix.render, r"size : \(int, int\), optional \(width, height\), each from (\d+) to (\d+)\.", holds_sides),
    (vornix.render, r"or (\d+) x (\d+) when out is not given", holds_default_size),
    (vornix.save_png, r"zlib's level, (\d+) \(fastest\) to (\d+) \(smallest files\)", holds_levels),
    (vornix.save_png, r"or a level outside (\d+) to (\d+)\.", holds_levels),
    (vornix.png_bytes, r"As for `save_png`, (\d+) to (\d+)\.", holds_png_levels),
], ids=["render threads", "render size", "render default size", "save_png level", "save_png refused level",
        "png_bytes level"])
def test_docstrings_state_the_limits_the_calls_hold_to(function, pattern, holds, tmp_path):
    holds(*stated(function, pattern), tmp_path)


def test_the_band_kernel_draws_in_strips_of_the_rows_its_docstring_states(host, plugin):
    (rows,) = stated(vornix.render, r'"band" draws strips of (\d+) rows with')
    # Each call of the band function starts its rows at first_row / height and steps from
    # there, so the strips' height shows in the pixels; this fixture tells each height
    # tried here from the others.
    points, width, height = random_points(100, 2), 64, 480
    floats = vornix.FloatArray(points.reshape(-1), host=host)

    def in_strips(strip):
        image = vornix.PixelArray(width, height, host=host)
        for first in range(0, height, strip):
            plugin.vornix_render_threaded(image, floats, first, min(strip, height - first))
        return image.numpy()

    drawn = vornix.render(points, (width, height), kernel="band", raw=True, plugin=plugin)
    np.testing.assert_array_equal(in_strips(rows), drawn)
    for other in (rows // 2, rows - 1, rows + 1, 2 * rows):
        assert (in_strips(other) != drawn).any(), other


def test_docstrings_quote_no_limit_left_unfilled():
    for function in (vornix.render, vornix.save_png, vornix.png_bytes, vornix.default_host):
        assert not re.search(r"\{[a-z_]+\}", function.__doc__), function.__name__


@pytest.fixture
def python_without_numpy(tmp_path):
    """An interpreter of the same version that cannot import numpy: a venv without site packages."""
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(tmp_path / "venv")], check=True)
    return str(tmp_path / "venv" / "bin" / "python")


EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


@pytest.mark.parametrize("command, shown", [
    (["-c", "import vornix"], "script.py"),
    ([str(EXAMPLES / "field.py"), "-o", "never.png"], str(EXAMPLES / "field.py")),
], ids=["import", "example"])
def test_another_interpreter_is_told_at_import_which_one_to_use(python_without_numpy, tmp_path, command, shown):
    done = subprocess.run([python_without_numpy] + command, cwd=tmp_path, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 1 and done.stdout == ""
    last = done.stderr.strip().splitlines()[-1]
    assert last == ("ImportError: vornix was built for %s (Python %d.%d), and needs its numpy; this is %s (Python "
                    "%d.%d), which cannot import numpy (No module named 'numpy'). Run it as: %s %s"
                    % (vornix._built_for.INTERPRETER, *sys.version_info[:2], python_without_numpy,
                       *sys.version_info[:2], vornix._built_for.INTERPRETER, shown))
    assert "During handling" not in done.stderr and not (tmp_path / "never.png").exists()


def test_the_package_names_the_interpreter_it_was_built_for_and_the_examples_use_it():
    assert os.path.realpath(vornix._built_for.INTERPRETER) == os.path.realpath(sys.executable)
    assert vornix._built_for.VERSION == sys.version_info[:2]
    for example in sorted(EXAMPLES.glob("*.py")):
        first, *rest = example.read_text().splitlines()
        assert first == "#!" + vornix._built_for.INTERPRETER, example.name
        assert any(vornix._built_for.INTERPRETER + " examples/" + example.name in line for line in rest), example.name
