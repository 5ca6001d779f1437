"""Band pictures drawn on a Dask cluster: as a lazy array, or written as a PNG.

A picture is cut into chunks of whole bands along its rows; each chunk is one
task, drawn on one thread of a worker against the whole picture's size, so the
picture equals ``vornix.render(points, size, kernel="band")`` whatever the
chunks and the scheduler. Tasks are pure: one re-run after a worker is lost
gives the same result, so Dask's own recovery keeps the picture exact.

Each worker process loads the plug-in once. The points are one key that every
task names, so each worker fetches them once, not once per task. On a cluster
they are made once and copied to every worker before any chunk is drawn: a lost
worker then never takes the only copy with it while chunks still wait for them.
"""
from __future__ import annotations

import asyncio
import concurrent.futures
import os
import threading
import warnings
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Set, Tuple, TypeVar, Union

try:
    import dask
    import dask.base
    import distributed
    from dask.array.core import Array
    from dask.delayed import Delayed
    from dask.highlevelgraph import HighLevelGraph, MaterializedLayer
    from distributed.diagnostics.progressbar import TextProgressBar
except ImportError as error:
    raise ImportError(
        "vornix.distributed needs Dask: install the Debian packages python3-dask and python3-distributed"
    ) from error

import numpy as np
import numpy.typing as npt

from . import _vornix
from ._limits import LIMITS, documented
from ._vornix import FloatArray, Plugin

__all__ = ["render", "save_png"]

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
_PathT = TypeVar("_PathT", str, bytes, "os.PathLike[str]", "os.PathLike[bytes]")

_MAX_SIDE = LIMITS["max_side"]
_STRIP_ROWS = LIMITS["strip_rows"]
# Pixels of a chunk of render's array when rows_per_chunk is not given, as a power of 2: 16 MB
# of a worker's 32-bit pixels and 4 MB of booleans, few enough chunks that Dask's work per
# chunk is small beside the array's, and many enough for the workers to share a large picture.
_ARRAY_CHUNK_BITS = 22
# Pixels of a task of save_png by default, as a power of 2: its piece is about 128 KiB of the
# file's rows, as vornix-render's pieces are. A piece is compressed on its own rows alone, so a
# small task draws nothing more than its rows; many small tasks let workers of uneven speed (a
# virtual machine's, or a busy one) share a picture evenly. Its cost is a file some percent
# larger than vornix-render's (about 3% for a picture 8192 wide; larger tasks, less).
_PIECE_CHUNK_BITS = 20
# Strips of a chunk at least, by default: on the widest pictures a task's own cost (some
# milliseconds) and its piece's fresh start of compression stay small beside its rows.
_MIN_CHUNK_STRIPS = 8

# Times a chunk's task is run again after it failed on a worker of a cluster.
_RETRIES = 3
# Seconds the progress bar is given to draw its last line once the file is written.
_BAR_END = 5.0

# The plug-ins this process has loaded for tasks, by path; None is the bundled one.
_plugins: Dict[str, Plugin] = {}
_plugins_lock = threading.Lock()

_F = TypeVar("_F", bound=Callable[..., object])


def _documented(function: _F) -> _F:
    """function with the limits and this module's own numbers filled into its docstring."""
    return documented(function, min_chunk_rows=_MIN_CHUNK_STRIPS * _STRIP_ROWS, array_chunk_bits=_ARRAY_CHUNK_BITS,
                      piece_chunk_bits=_PIECE_CHUNK_BITS)


def _plugin(path: Optional[str]) -> Optional[Plugin]:
    """The plug-in at path, loaded once in this process (a worker's); None for the bundled one."""
    if path is None:
        return None
    with _plugins_lock:
        loaded = _plugins.get(path)
        if loaded is None:
            loaded = _plugins[path] = _vornix.Host().load(path)
        return loaded


_Points = Union[npt.NDArray[np.float32], "distributed.Future"]


def _point_array(points: _Points) -> FloatArray:
    # A cluster's workers are handed the points' data; a graph of the cluster's points run by
    # another scheduler (threads in this process, say) sees their future, and fetches them.
    if isinstance(points, distributed.Future):
        points = points.result()
    return FloatArray(np.array(points))


def _draw_chunk(points: _Points, width: int, height: int, first: int, end: int,
                plugin: Optional[str]) -> npt.NDArray[np.bool_]:
    """Task: rows [first, end) of the picture as booleans."""
    return _vornix._draw_rows(_point_array(points), width, height, first, end, _plugin(plugin))


def _compress_chunk(points: _Points, width: int, height: int, first: int, end: int, level: int,
                    plugin: Optional[str]) -> Tuple[int, int, bool, int, bytes]:
    """Task: rows [first, end) of the picture as one compressed piece of its PNG."""
    return _vornix._compress_rows(_point_array(points), width, height, first, end, level, _plugin(plugin))


def _points(points: Union[FloatArray, npt.ArrayLike]) -> npt.NDArray[np.float32]:
    if isinstance(points, FloatArray):
        points = points.numpy()
    if points is None or isinstance(points, (str, bytes)):
        raise TypeError("points must be a vornix.FloatArray or an array-like of numbers of shape (n, 2) or (2n,), "
                        "not " + type(points).__name__)
    values = np.array(points, dtype=np.float32, order="C")  # from any dtype, layout and strides
    if values.ndim not in (1, 2) or (values.ndim == 2 and values.shape[1] != 2) or values.size % 2 != 0:
        raise ValueError("points must have shape (n, 2) or (2n,), not " + str(values.shape))
    if values.size == 0:
        raise ValueError("points is empty: render needs at least one point")
    bad = int(np.count_nonzero(~np.isfinite(values)))
    if bad:
        warnings.warn("render: %d point coordinates are not finite (NaN or infinity); every pixel whose sum they "
                      "make non-finite is drawn white, the band of a non-finite sum" % bad, RuntimeWarning,
                      stacklevel=3)
    return np.ascontiguousarray(values.reshape(-1, 2))


def _size(size: Tuple[int, int]) -> Tuple[int, int]:
    try:
        width, height = size
    except (TypeError, ValueError):
        raise TypeError("size must be (width, height), each from 1 to %d" % _MAX_SIDE) from None
    sides = []
    for name, side in (("width", width), ("height", height)):
        if isinstance(side, bool) or not isinstance(side, (int, np.integer)):
            raise TypeError("size: %s must be a whole number, not %s" % (name, type(side).__name__))
        if not 1 <= side <= _MAX_SIDE:
            raise ValueError("size: %s must be from 1 to %d, not %d" % (name, _MAX_SIDE, side))
        sides.append(int(side))
    return sides[0], sides[1]


def _row_bounds(width: int, height: int, rows_per_chunk: Optional[int], chunk_bits: int) -> List[Tuple[int, int]]:
    """The chunks' rows: rows_per_chunk each, by default those of about 2**chunk_bits pixels."""
    strip = _STRIP_ROWS
    if rows_per_chunk is None:
        rows = max(_MIN_CHUNK_STRIPS * strip, (1 << chunk_bits) // width // strip * strip)
    else:
        if isinstance(rows_per_chunk, bool) or not isinstance(rows_per_chunk, (int, np.integer)):
            raise TypeError("rows_per_chunk must be a whole number, not " + type(rows_per_chunk).__name__)
        rows = int(rows_per_chunk)
        if rows < strip or rows % strip != 0:
            raise ValueError("rows_per_chunk must be a positive multiple of %d (whole bands), not %d" % (strip, rows))
    return [(first, min(first + rows, height)) for first in range(0, height, rows)]


def _plugin_path(plugin: Union[None, Plugin, _Path]) -> Optional[str]:
    if plugin is None:
        return None
    if isinstance(plugin, Plugin):
        plugin = plugin.path
    if isinstance(plugin, (str, bytes, os.PathLike)):
        return os.path.abspath(os.fsdecode(plugin))
    raise TypeError("plugin must be a vornix.Plugin or the path of a plug-in file, not " + type(plugin).__name__)


def _same(points: npt.NDArray[np.float32]) -> npt.NDArray[np.float32]:
    """Task: the points, made on a worker from the graph and fetched from there by the others.

    A task rather than a bare value: a value in the graph is data that only the scheduler knows
    how to make again, which a lost worker can leave its dependents without."""
    return points


def _points_layer(points: npt.NDArray[np.float32]) -> Tuple[str, MaterializedLayer]:
    key = "vornix-points-" + dask.base.tokenize(points)
    return key, MaterializedLayer({key: (_same, points)})


def _cluster_points(client: distributed.Client, points: npt.NDArray[np.float32]) -> "distributed.Future":
    """The points made on the cluster and copied to every worker, before any chunk needs them.

    Chunks queued on the scheduler when the only worker holding the points is lost are left
    waiting for a copy that is never made again (seen with Dask 2022.12), so the render would
    hang. With a copy on every worker, a lost worker leaves the points on the others; should
    every copy go (the scheduler drops copies once few chunks still need them), the task that
    made them is run again."""
    key, layer = _points_layer(points)
    futures: List[distributed.Future] = client.compute([Delayed(key, HighLevelGraph({key: layer}, {key: set()}))])
    client.replicate(futures)
    return futures[0]


def _graph(name: str, points: npt.NDArray[np.float32], client: Optional[distributed.Client],
           task: Callable[[Any], Dict[Any, Any]]) -> HighLevelGraph:
    """The graph of the chunk tasks task(points) and of their points: on client's cluster when
    there is one, where they stay while the graph holds their future."""
    # A task may also fail for want of the points when a worker is lost just as it starts (the
    # scheduler moves the key while the task is given it); being pure, it is simply run again.
    if client is not None:
        future = _cluster_points(client, points)
        layer = MaterializedLayer(task(future), annotations={"retries": _RETRIES})
        return HighLevelGraph({name: layer}, {name: set()})
    points_key, points_layer = _points_layer(points)
    layers = {points_key: points_layer,
              name: MaterializedLayer(task(points_key), annotations={"retries": _RETRIES})}
    return HighLevelGraph(layers, {points_key: set(), name: {points_key}})


@_documented
def render(
    points: Union[FloatArray, npt.ArrayLike],
    size: Tuple[int, int],
    *,
    rows_per_chunk: Optional[int] = None,
    plugin: Union[None, Plugin, _Path] = None,
) -> Array:
    """Return the band picture of points as a lazy Dask array.

    Parameters
    ----------
    points : FloatArray or array_like of numbers
        (x, y) pairs, shape (n, 2) or (2n,), made float32. NaN or infinite
        values give a RuntimeWarning, as `vornix.render` does.
    size : (int, int)
        (width, height), each from 1 to {max_side}.
    rows_per_chunk : int, optional
        Rows of each chunk, a multiple of {strip_rows} (whole bands); by default as many
        as make about 2**{array_chunk_bits} pixels, and at least {min_chunk_rows}.
    plugin : Plugin or path, optional
        The plug-in file the workers load (once per process); the bundled one
        by default. A Plugin stands for its file.

    Returns
    -------
    dask.array.Array
        bool, shape (height, width), True for white, in chunks of whole bands
        along the rows. Computed with any scheduler it equals
        ``vornix.render(points, size, kernel="band")``. When this process has
        a default ``distributed.Client``, the points are sent to every worker
        of its cluster now, and the array is computed there.
    """
    values = _points(points)
    width, height = _size(size)
    bounds = _row_bounds(width, height, rows_per_chunk, _ARRAY_CHUNK_BITS)
    path = _plugin_path(plugin)
    name = "vornix-render-" + dask.base.tokenize(values, width, height, bounds, path)
    graph = _graph(name, values, _default_client(),
                   lambda points: {(name, i, 0): (_draw_chunk, points, width, height, first, end, path)
                                  for i, (first, end) in enumerate(bounds)})
    chunks = (tuple(end - first for first, end in bounds), (width,))
    return Array(graph, name, chunks, dtype=bool, meta=np.empty((0, 0), dtype=bool))


def _default_client() -> Optional[distributed.Client]:
    try:
        return distributed.default_client()
    except ValueError:  # no client in this process: Dask's local scheduler runs the tasks
        return None


_Piece = Tuple[int, int, bool, int, bytes]


def _piece_keys(name: str, count: int) -> List[str]:
    """The keys of count pieces, whose text sorts in stream order: Dask runs tasks that it has
    no other reason to order in the order of their keys' text, and the file waits for each
    piece in turn (keys (name, i) would run piece 10 to 19 before piece 2)."""
    digits = len(str(count - 1))
    return ["%s-%0*d" % (name, digits, i) for i in range(count)]


def _in_order(futures: List["distributed.Future"]) -> Iterator[_Piece]:
    """The pieces in stream order, each fetched from its worker once it and every piece before
    it are done, and let go there once fetched: this process holds one piece at a time, and
    the cluster those done but not yet written. Takes the futures out of the list given."""
    waiting = dict(enumerate(futures))
    futures.clear()
    order = {future.key: i for i, future in waiting.items()}
    done: Set[int] = set()
    following = 0
    for future in distributed.as_completed(list(waiting.values())):
        done.add(order[future.key])
        while following in done:
            done.discard(following)
            yield waiting.pop(following).result()  # raises what the task raised
            following += 1


def _progress_bar(client: distributed.Client, futures: List["distributed.Future"]) -> "concurrent.futures.Future[None]":
    """Dask's text progress bar of futures, drawn on their client's event loop while this thread
    joins their pieces; the bar ends when they are all done. (distributed.progress would hold
    this thread until then, and the pieces done would wait on the cluster.) It names the keys
    only, so it keeps no piece on the cluster."""
    bar = TextProgressBar(futures, scheduler=client.scheduler.address, start=False)
    return asyncio.run_coroutine_threadsafe(bar.listen(), client.loop.asyncio_loop)


@_documented
def save_png(
    points: Union[FloatArray, npt.ArrayLike],
    size: Tuple[int, int],
    path: _PathT,
    *,
    client: Optional[distributed.Client] = None,
    rows_per_chunk: Optional[int] = None,
    level: int = _vornix._default_level,
    progress: bool = False,
    plugin: Union[None, Plugin, _Path] = None,
) -> Tuple[_PathT, int]:
    """Draw the band picture of points on a cluster and write it as a 1-bit grey PNG.

    Each task draws its chunk's rows and returns only their compressed piece
    of the file; this process joins the pieces in order. It never holds
    pixels, so a picture may be as large as the plug-in draws ({max_side} x {max_side}),
    beyond what one machine's memory or vornix-render takes.

    Parameters
    ----------
    points : FloatArray or array_like of numbers
        (x, y) pairs, shape (n, 2) or (2n,), made float32.
    size : (int, int)
        (width, height), each from 1 to {max_side}.
    path : str, bytes or os.PathLike
        The file, opened before anything is drawn as vornix-render opens its
        output: a regular file is replaced whole when the picture is written,
        one the user may not write is refused, and links are followed.
    client : distributed.Client, optional
        The cluster; the default client when there is one, else Dask's local
        scheduler.
    rows_per_chunk : int, optional
        Rows of each task, a multiple of {strip_rows}; by default about 2**{piece_chunk_bits} pixels,
        and at least {min_chunk_rows}. Each task's piece is compressed on its own rows
        alone, so a task draws only its rows, and the file is a few percent larger than
        vornix-render's (less with more rows per task).
    level : int, optional
        zlib's level, {fastest_level} (fastest) to {smallest_level} (smallest), as ``vornix.save_png`` takes it.
    progress : bool, optional
        Show Dask's progress bar while the tasks run; the pieces are written
        meanwhile, as without it.
    plugin : Plugin or path, optional
        The plug-in file the workers load; the bundled one by default.

    Returns
    -------
    (path, int)
        The path as given and the bytes written.

    Raises
    ------
    OSError
        The file cannot be opened or written; the message names it.
    RefusedCall
        The plug-in would draw nothing (raised from the task).
    """
    values = _points(points)
    width, height = _size(size)
    bounds = _row_bounds(width, height, rows_per_chunk, _PIECE_CHUNK_BITS)
    low, high = LIMITS["fastest_level"], LIMITS["smallest_level"]
    if isinstance(level, bool) or not isinstance(level, (int, np.integer)) or not low <= level <= high:
        raise ValueError("level must be a whole number from %d to %d, not %r" % (low, high, level))
    plugin_path = _plugin_path(plugin)
    target = _vornix._PieceFile(path)
    bar: Optional["concurrent.futures.Future[None]"] = None
    try:
        name = "vornix-pieces-" + dask.base.tokenize(values, width, height, bounds, int(level), plugin_path)
        if client is None:
            client = _default_client()
        keys = _piece_keys(name, len(bounds))
        graph = _graph(name, values, client,
                       lambda points: {key: (_compress_chunk, points, width, height, first, end, int(level),
                                             plugin_path) for key, (first, end) in zip(keys, bounds)})
        pieces_delayed = [Delayed(key, graph, layer=name) for key in keys]
        pieces: Iterable[_Piece]
        if client is not None:
            futures = client.compute(pieces_delayed, retries=_RETRIES)
            del pieces_delayed, graph  # the futures alone hold the points on the cluster
            if progress:
                bar = _progress_bar(client, futures)
            pieces = _in_order(futures)
        elif progress:
            from dask.diagnostics import ProgressBar
            with ProgressBar():
                pieces = dask.compute(*pieces_delayed)
        else:
            pieces = dask.compute(*pieces_delayed)
        written = int(target.write(width, height, pieces, int(level)))
        if bar is not None:
            try:
                bar.result(timeout=_BAR_END)  # its last line: the scheduler tells it every tenth of a second
            except concurrent.futures.TimeoutError:
                pass
    finally:
        if bar is not None:
            bar.cancel()
        target.discard()
    return path, written
