"""The package over the compiled extension: signatures, Python's own argument
errors, pickling by reference, the version, and what ships with it."""
import inspect
import os
import pathlib
import pickle
import subprocess

import numpy as np
import pytest

import vornix

FUNCTIONS = {
    "render": ["points", "size", "kernel", "threads", "raw", "out", "plugin"],
    "save_png": ["image", "path", "level"],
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
