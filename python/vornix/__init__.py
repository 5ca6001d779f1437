"""A host of the vornix plug-in interface: load plug-ins, call what they register, draw fields.

The package is a thin layer over its compiled part, ``vornix._vornix``: the
functions here have real signatures and Python's own argument errors, and they
pickle by reference. The classes are the compiled ones.
"""
from __future__ import annotations

import io
import os
import sys
from typing import TYPE_CHECKING, Any, BinaryIO, Literal, Optional, Tuple, Union, overload

from . import _built_for


def _refuse_interpreter(why: str) -> None:
    """Raise the ImportError that names the interpreter this package was built for."""
    script = sys.argv[0] if sys.argv and sys.argv[0].endswith(".py") else "script.py"
    raise ImportError("vornix was built for %s (Python %d.%d), and needs its numpy; this is %s (Python %d.%d), %s. "
                      "Run it as: %s %s" % (_built_for.INTERPRETER, *_built_for.VERSION, sys.executable,
                                            *sys.version_info[:2], why, _built_for.INTERPRETER, script)) from None


# An interpreter the extension was not built for would load it, or fail to, and then fail at the
# first call for want of numpy: say at once which one to use instead.
if sys.version_info[:2] != _built_for.VERSION:
    _refuse_interpreter("which cannot load its compiled part")
try:
    import numpy as _numpy  # noqa: F401  (the compiled part imports it as it needs it)
except ImportError as _missing:
    _refuse_interpreter("which cannot import numpy (%s)" % _missing)

from . import _vornix  # noqa: E402
from ._limits import documented
from ._vornix import FloatArray, Function, Host, HostObject, PixelArray, Plugin, RefusedCall, __version__

__all__ = [
    "FloatArray",
    "Function",
    "Host",
    "HostObject",
    "PixelArray",
    "Plugin",
    "RefusedCall",
    "__version__",
    "default_host",
    "png_bytes",
    "render",
    "save_png",
]

# The classes are reached as vornix.Name: say so, for repr(), pickle and help().
for _class in (FloatArray, Function, Host, HostObject, PixelArray, Plugin):
    _class.__module__ = __name__
del _class


def _method(cls: type, method: Any) -> None:
    """Put the Python method in cls in place of its compiled one, with the compiled one's docstring.

    Compiled methods have no signature inspect can read and answer a keyword typo with
    "incompatible function arguments"; the Python one has both as Python's own.
    """
    doc = getattr(cls, method.__name__).__doc__ or ""
    if doc.startswith(method.__name__ + "("):  # the compiled signature line, in C++ terms
        doc = doc.partition("\n\n")[2]
    method.__doc__ = doc
    method.__qualname__ = cls.__name__ + "." + method.__name__
    method.__module__ = __name__
    setattr(cls, method.__name__, method)


_host_load = Host.load
_function_call = Function.__call__


def load(self: Host, path: Optional[_Path] = None) -> Plugin:
    return _host_load(self, path)


def __call__(self: Function, *arguments: Any) -> Any:
    return _function_call(self, *arguments)


def _array_methods(cls: Any) -> None:
    compiled_numpy, compiled_array = cls.numpy, cls.__array__

    def numpy(self: Any) -> Any:
        return compiled_numpy(self)

    def __array__(self: Any, dtype: Any = None, copy: Optional[bool] = None) -> Any:
        return compiled_array(self, dtype, copy)

    _method(cls, numpy)
    _method(cls, __array__)


def _pixel_array(width: int, height: int, pixels: bytes) -> PixelArray:
    """A PixelArray of the default host holding pixels: how a pickled one is made again."""
    import numpy

    array = PixelArray(width, height)
    array.numpy()[...] = numpy.frombuffer(pixels, numpy.uint32).reshape(height, width)
    return array


# Arrays pickle by value, their pixels or floats, into the default host of the process that
# loads them; a host and what it loaded hold libraries mapped into this process, which cannot
# travel.
def _reduce_pixels(self: PixelArray) -> Tuple[Any, ...]:
    return _pixel_array, (self.width, self.height, self.numpy().tobytes())


def _reduce_floats(self: FloatArray) -> Tuple[Any, ...]:
    return FloatArray, (self.numpy().copy(),)


def _unpicklable(what: str, holds: str, instead: str) -> Any:
    def __reduce__(self: Any) -> Any:
        raise TypeError("cannot pickle a vornix.%s: %s loaded into this process, and a loaded library cannot "
                        "travel to another one; %s" % (what, holds, instead))

    return __reduce__


PixelArray.__reduce__ = _reduce_pixels  # type: ignore[assignment]
FloatArray.__reduce__ = _reduce_floats  # type: ignore[assignment]
Host.__reduce__ = _unpicklable(  # type: ignore[assignment]
    "Host", "it holds the plug-in libraries", "make one there with vornix.Host()")
Plugin.__reduce__ = _unpicklable(  # type: ignore[assignment]
    "Plugin", "it is a plug-in library", "send its path and load it there with vornix.Host().load(path)")
Function.__reduce__ = _unpicklable(  # type: ignore[assignment]
    "Function", "it is a function of a plug-in library",
    "send the plug-in's path and the function's name, and look it up there")

_method(Host, load)
_method(Function, __call__)
_array_methods(PixelArray)
_array_methods(FloatArray)
del load, __call__

if TYPE_CHECKING:  # for the annotations only; numpy is imported where it is used
    import numpy as np
    import numpy.typing as npt

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


_Points = Union[FloatArray, "npt.ArrayLike"]
_Out = Optional[Union[PixelArray, "npt.NDArray[np.uint32]"]]
_Kernel = Literal["whole", "band"]


# The type of the picture follows raw: booleans, or with raw=True the uint32 pixels.
@overload
def render(points: _Points, size: Optional[Tuple[int, int]] = ..., kernel: _Kernel = ...,
           threads: Optional[int] = ..., raw: Literal[False] = ..., out: _Out = ...,
           plugin: Optional[Plugin] = ...) -> npt.NDArray[np.bool_]: ...


@overload
def render(points: _Points, size: Optional[Tuple[int, int]] = ..., kernel: _Kernel = ...,
           threads: Optional[int] = ..., *, raw: Literal[True], out: _Out = ...,
           plugin: Optional[Plugin] = ...) -> npt.NDArray[np.uint32]: ...


@overload
def render(points: _Points, size: Optional[Tuple[int, int]] = ..., kernel: _Kernel = ...,
           threads: Optional[int] = ..., raw: bool = ..., out: _Out = ...,
           plugin: Optional[Plugin] = ...) -> Union[npt.NDArray[np.bool_], npt.NDArray[np.uint32]]: ...


@documented
def render(
    points: _Points,
    size: Optional[Tuple[int, int]] = None,
    kernel: _Kernel = "whole",
    threads: Optional[int] = None,
    raw: bool = False,
    out: _Out = None,
    plugin: Optional[Plugin] = None,
) -> Union[npt.NDArray[np.bool_], npt.NDArray[np.uint32]]:
    """Draw the field of points in a host and return the picture.

    Parameters
    ----------
    points : FloatArray or array_like of numbers
        (x, y) pairs, shape (n, 2) or (2n,), in any dtype, layout and strides
        (``numpy.array([x, y]).T`` too), made float32 (a copy) unless a
        FloatArray, which is used as it is. NaN or infinite values give a
        RuntimeWarning; pixels whose sum is not finite are white, the contour of
        a non-finite sum.
    size : (int, int), optional
        (width, height), each from 1 to {max_side}. Without it the picture is out's
        size, or {default_side} x {default_side} when out is not given either.
    kernel : {"whole", "band"}, optional
        "whole" is one call of the plug-in's ``vornix_render``; "band" draws
        strips of {strip_rows} rows with ``vornix_render_threaded`` on `threads` threads,
        with the GIL released.
    threads : int, optional
        From 1 to {max_threads}, for kernel="band" only; one per processor by default.
    raw : bool, optional
        Return the uint32 pixels (0xFFFFFFFF white, 0xFF000000 black) instead of
        booleans.
    out : PixelArray or numpy.ndarray, optional
        Drawn into in place instead of a new picture: a PixelArray, or a
        writable C-contiguous uint32 array of shape (height, width), whose
        own memory is drawn into (no copy).
    plugin : Plugin, optional
        The plug-in that draws (``vornix.Host().load(path)``); the bundled one
        by default.

    Returns
    -------
    numpy.ndarray
        bool, shape (height, width), True for white; with raw=True the uint32
        pixels (`out` itself when it is an array).

    Raises
    ------
    RefusedCall
        The plug-in would draw nothing; ``.reason`` says why.
    TypeError
        points, size, out or plugin of a kind not accepted, or an out array
        of another dtype.
    ValueError
        Empty points, a size or threads outside its range, an out of another
        size, an out array that is read-only or not C-contiguous, or an out
        another band render is drawing.
    MemoryError
        No room for the pixels; the message names the bytes asked for.
    KeyboardInterrupt
        Ctrl-C stops a band render between strips. A whole render is one call
        of the plug-in that cannot be stopped inside: the interrupt is raised
        when it returns.

    Notes
    -----
    The pixels of the last bool picture, up to {spare_megabytes} MB, are kept for the next
    picture of its size; a larger picture's are given back with it.
    """
    return _vornix.render(points, size, kernel, threads, raw, out, plugin)


_ImageLike = Union[PixelArray, "npt.ArrayLike"]


@documented
def save_png(image: _ImageLike, path: Union[_Path, BinaryIO], level: int = _vornix._default_level) -> None:
    """Write an image as a 1-bit grey PNG, as vornix-render writes its pictures.

    Parameters
    ----------
    image : PixelArray or array_like
        A bool image (True = white), or uint32 pixels (0xFFFFFFFF white,
        0xFF000000 black), of shape (height, width), in any layout and strides.
    path : str, bytes, os.PathLike or binary file object
        A file named as ``open()`` takes it, opened as vornix-render opens its
        output: a regular file is replaced whole, one the user may not write is
        refused, and links are followed. Or an object with a ``write`` method
        that takes bytes (``io.BytesIO``, ``sys.stdout.buffer``, a file opened
        with ``"wb"``): it is given the bytes of `png_bytes`, and left open.
    level : int
        zlib's level, {fastest_level} (fastest) to {smallest_level} (smallest files); the
        pixels are the same at every level, and the file is vornix-render's
        at its ``--compression-level``. The picture's pieces are compressed by the
        band workers of ``render(kernel="band")``, with the GIL released.

    Raises
    ------
    TypeError
        An image of another dtype, or a path of another type.
    ValueError
        An image that is not 2-D or has no pixels, a pixel neither white nor
        black, a path holding a NUL, or a level outside {fastest_level} to {smallest_level}.
    OSError
        The file cannot be written; the message names it.
    """
    if hasattr(path, "write") and not isinstance(path, (str, bytes, os.PathLike)):
        if isinstance(path, io.TextIOBase):
            raise TypeError("save_png: path is a text file; a PNG needs one opened in binary mode (\"wb\")")
        data = memoryview(_vornix.png_bytes(image, level))
        while data:  # a raw stream may take part of it
            written = path.write(data)
            if not written:
                raise BlockingIOError("save_png: the file object took none of the picture (a non-blocking stream)")
            data = data[written:]
    else:
        _vornix.save_png(image, path, level)


@documented
def png_bytes(image: _ImageLike, level: int = _vornix._default_level) -> bytes:
    """Return the PNG of an image: the bytes `save_png` writes.

    Parameters
    ----------
    image : PixelArray or array_like
        As for `save_png`.
    level : int
        As for `save_png`, {fastest_level} to {smallest_level}.

    Returns
    -------
    bytes
        The 1-bit grey PNG file, for ``IPython.display.Image`` or a web
        response.

    Raises
    ------
    TypeError, ValueError
        As for `save_png`.
    """
    return bytes(_vornix.png_bytes(image, level))


def default_host() -> Host:
    """Return the host that makes arrays made without ``host=`` and runs `render`.

    Returns
    -------
    Host
        The same host on every call, made on first use.
    """
    return _vornix.default_host()
