"""Band pictures drawn on a Dask cluster: as a lazy array, or written as a PNG.

A picture is cut into chunks of whole strips along its rows; each chunk is one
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

import contextlib
import os
import signal
import sys
import threading
import time
import warnings
from typing import Any, Callable, Dict, Iterable, Iterator, List, Optional, Set, Tuple, TypeVar, Union

try:
    import dask
    import dask.base
    import distributed
    from dask.array.core import Array
    from dask.delayed import Delayed
    from dask.highlevelgraph import HighLevelGraph, MaterializedLayer
    from distributed.comm import CommClosedError
    from distributed.utils import CancelledError
    from distributed.diagnostics.progress import format_time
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
# Seconds a call waits for a worker on a cluster that has none, by default, and before it warns.
_NO_WORKERS_TIMEOUT = 60
_NO_WORKERS_WARNING = 10
# Seconds between the steps in which the main thread waits for the local scheduler, so that it
# runs an ending signal's handler that soon after the signal came.
_SIGNAL_STEP = 0.05

# The plug-ins this process has loaded for tasks, by path; None is the bundled one.
_plugins: Dict[str, Plugin] = {}
_plugins_lock = threading.Lock()

_F = TypeVar("_F", bound=Callable[..., object])


def _documented(function: _F) -> _F:
    """function with the limits and this module's own numbers filled into its docstring."""
    return documented(function, min_chunk_rows=_MIN_CHUNK_STRIPS * _STRIP_ROWS, array_chunk_bits=_ARRAY_CHUNK_BITS,
                      piece_chunk_bits=_PIECE_CHUNK_BITS, no_workers_timeout=_NO_WORKERS_TIMEOUT,
                      no_workers_warning=_NO_WORKERS_WARNING)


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
                      "make non-finite is drawn white, the contour of a non-finite sum" % bad, RuntimeWarning,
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
            raise ValueError("rows_per_chunk must be a positive multiple of %d (whole strips), not %d" % (strip, rows))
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


def _timeout(timeout: Optional[float]) -> Optional[float]:
    if timeout is None:
        return None
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float, np.integer, np.floating)) or not timeout > 0:
        raise ValueError("timeout must be a positive number of seconds, or None to wait for ever, not %r" % (timeout,))
    return float(timeout)


def _caller_level() -> int:
    """The stacklevel of a warning that names the line which called into this module."""
    frame, level = sys._getframe(1), 1
    while frame is not None and frame.f_globals.get("__name__") == __name__:
        frame, level = frame.f_back, level + 1
    return level


def _wait_for_workers(client: distributed.Client, timeout: Optional[float]) -> None:
    """Returns once client's cluster has a worker; warns once after a while without, and raises
    TimeoutError after timeout seconds (None: never)."""
    first = _NO_WORKERS_WARNING if timeout is None else min(_NO_WORKERS_WARNING, timeout)
    try:
        client.wait_for_workers(1, timeout=first)
        return
    except TimeoutError:
        pass
    address = client.scheduler.address
    if timeout is None or timeout > first:
        warnings.warn("vornix.distributed: the cluster at %s has no workers; waiting %s for one"
                      % (address, "for ever" if timeout is None else "up to %g s" % timeout), RuntimeWarning,
                      stacklevel=_caller_level())
        try:
            client.wait_for_workers(1, timeout=None if timeout is None else timeout - first)
            return
        except TimeoutError:
            pass
    raise TimeoutError("vornix.distributed: the cluster at %s has no workers: none came in %g s (start one, or give "
                       "timeout=None to wait for ever)" % (address, timeout))


def _cluster_points(client: distributed.Client, points: npt.NDArray[np.float32],
                    timeout: Optional[float]) -> "distributed.Future":
    """The points made on the cluster and copied to every worker, before any chunk needs them.

    Chunks queued on the scheduler when the only worker holding the points is lost are left
    waiting for a copy that is never made again (seen with Dask 2022.12), so the render would
    hang. With a copy on every worker, a lost worker leaves the points on the others; should
    every copy go (the scheduler drops copies once few chunks still need them), the task that
    made them is run again. Waits timeout seconds at most for a worker, should there be none."""
    _wait_for_workers(client, timeout)
    key, layer = _points_layer(points)
    futures: List[distributed.Future] = client.compute([Delayed(key, HighLevelGraph({key: layer}, {key: set()}))])
    client.replicate(futures)
    return futures[0]


def _graph(name: str, points: npt.NDArray[np.float32], client: Optional[distributed.Client],
           task: Callable[[Any], Dict[Any, Any]], timeout: Optional[float]) -> HighLevelGraph:
    """The graph of the chunk tasks task(points) and of their points: on client's cluster when
    there is one, where they stay while the graph holds their future."""
    # A task may also fail for want of the points when a worker is lost just as it starts (the
    # scheduler moves the key while the task is given it); being pure, it is simply run again.
    if client is not None:
        future = _cluster_points(client, points, timeout)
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
    timeout: Optional[float] = _NO_WORKERS_TIMEOUT,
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
        Rows of each chunk, a multiple of {strip_rows} (whole strips); by default as many
        as make about 2**{array_chunk_bits} pixels, and at least {min_chunk_rows}.
    plugin : Plugin or path, optional
        The plug-in file the workers load (once per process); the bundled one
        by default. A Plugin stands for its file.
    timeout : float or None, optional
        Seconds to wait for a worker when the cluster has none ({no_workers_timeout} by default;
        None waits for ever). A RuntimeWarning says so after {no_workers_warning} s.

    Returns
    -------
    dask.array.Array
        bool, shape (height, width), True for white, in chunks of whole strips
        along the rows. Computed with any scheduler it equals
        ``vornix.render(points, size, kernel="band")``. When this process has
        a default ``distributed.Client``, the points are sent to every worker
        of its cluster now, and the array is computed there.

    Raises
    ------
    TimeoutError
        The cluster had no worker for timeout seconds.
    """
    values = _points(points)
    width, height = _size(size)
    bounds = _row_bounds(width, height, rows_per_chunk, _ARRAY_CHUNK_BITS)
    path = _plugin_path(plugin)
    wait = _timeout(timeout)
    name = "vornix-render-" + dask.base.tokenize(values, width, height, bounds, path)
    graph = _graph(name, values, _default_client(),
                   lambda points: {(name, i, 0): (_draw_chunk, points, width, height, first, end, path)
                                  for i, (first, end) in enumerate(bounds)}, wait)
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


class _ProgressBar:
    """A text progress bar of a count of tasks, in the look of Dask's, drawn on standard output
    by the thread that joins the pieces as it learns that each task is done. (Dask's bar of a
    cluster follows the keys on the scheduler, which forgets a piece's key once it is fetched:
    a bar that came later waited for keys it never saw.)"""

    _WIDTH = 40
    _INTERVAL = 0.1  # seconds between two lines, but the last

    def __init__(self, count: int) -> None:
        self._count, self._done = count, 0
        self._start = self._drawn = time.monotonic()
        self._draw()

    def advance(self) -> None:
        self._done += 1
        if self._done == self._count or time.monotonic() - self._drawn >= self._INTERVAL:
            self._draw()

    def end(self) -> None:
        sys.stdout.write("\n")
        sys.stdout.flush()

    def _draw(self) -> None:
        self._drawn = time.monotonic()
        share = self._done / self._count
        sys.stdout.write("\r[%-*s] | %d%% Completed | %s" % (self._WIDTH, "#" * int(self._WIDTH * share),
                                                             int(100 * share), format_time(self._drawn - self._start)))
        sys.stdout.flush()


class _ClusterLost(Exception):
    """The client lost its scheduler while the pieces were drawn."""


def _in_order(futures: List["distributed.Future"], bar: Optional[_ProgressBar]) -> Iterator[_Piece]:
    """The pieces in stream order, each fetched from its worker once it and every piece before
    it are done, and let go there once fetched: this process holds one piece at a time, and
    the cluster those done but not yet written. Takes the futures out of the list given."""
    waiting = dict(enumerate(futures))
    futures.clear()
    client = waiting[0].client
    order = {future.key: i for i, future in waiting.items()}
    done: Set[int] = set()
    following = 0
    try:
        for future in distributed.as_completed(list(waiting.values())):
            if bar is not None:
                bar.advance()
            done.add(order[future.key])
            while following in done:
                done.discard(following)
                yield waiting.pop(following).result()  # raises what the task raised
                following += 1
    except (CancelledError, CommClosedError) as error:
        # A client that loses its scheduler cancels every future; one that still runs was
        # cancelled by a call of this process, which is not a loss.
        if isinstance(error, CancelledError) and client.status == "running":
            raise
        raise _ClusterLost("the client lost its scheduler at %s" % client.scheduler.address) from None


class _Ended(BaseException):
    """An ending signal came during save_png; raised to remove the temporary file on the way out."""

    def __init__(self, number: int) -> None:
        super().__init__(number)
        self.number = number


@contextlib.contextmanager
def _signals_remove_the_file() -> Iterator[None]:
    """Within, a signal that would end the process (those vornix-render takes) unwinds the call
    first, so that the file being written is removed, and then ends it as it would have. Only
    signals left to their default are taken (Python's own SIGINT raises KeyboardInterrupt, which
    unwinds anyway), and only on the main thread, the one Python runs handlers on."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return

    def ended(number: int, frame: object) -> None:
        raise _Ended(number)

    taken = [number for number in _vornix._ending_signals() if signal.getsignal(number) == signal.SIG_DFL]
    for number in taken:
        signal.signal(number, ended)
    try:
        yield
    except _Ended as end:
        for number in taken:
            signal.signal(number, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {end.number})
        os.kill(os.getpid(), end.number)
        raise  # not reached: the signal ends the process
    finally:
        for number in taken:
            signal.signal(number, signal.SIG_DFL)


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
    timeout: Optional[float] = _NO_WORKERS_TIMEOUT,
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
        Show a progress bar of the tasks done, in Dask's look, on standard
        output while the tasks run; the pieces are written meanwhile, as
        without it, and the bar ends with its line at 100% when the file is.
    plugin : Plugin or path, optional
        The plug-in file the workers load; the bundled one by default.
    timeout : float or None, optional
        Seconds to wait for a worker when the cluster has none ({no_workers_timeout} by default;
        None waits for ever). A RuntimeWarning says so after {no_workers_warning} s.

    Returns
    -------
    (path, int)
        The path as given and the bytes written.

    Raises
    ------
    OSError
        The file cannot be opened or written; the message names it.
    ConnectionError
        The client lost the cluster's scheduler while the pieces were drawn;
        the message says so, and that the file at path, if there was one, was
        kept as it was.
    TimeoutError
        The cluster had no worker for timeout seconds.
    RefusedCall
        The plug-in would draw nothing (raised from the task).

    A signal that would end the process (SIGTERM, SIGHUP and the others
    vornix-render takes; SIGINT raises KeyboardInterrupt) removes the
    temporary file, keeping the file at path as it was, and then ends the
    process as it would have, when save_png runs on the main thread.
    """
    values = _points(points)
    width, height = _size(size)
    bounds = _row_bounds(width, height, rows_per_chunk, _PIECE_CHUNK_BITS)
    low, high = LIMITS["fastest_level"], LIMITS["smallest_level"]
    if isinstance(level, bool) or not isinstance(level, (int, np.integer)) or not low <= level <= high:
        raise ValueError("level must be a whole number from %d to %d, not %r" % (low, high, level))
    plugin_path = _plugin_path(plugin)
    wait = _timeout(timeout)
    existed = os.path.lexists(path)
    with _signals_remove_the_file():
        target = _vornix._PieceFile(path)
        try:
            return path, _write_pieces(target, values, width, height, bounds, int(level), plugin_path, client, progress,
                                       wait)
        except _ClusterLost as lost:
            raise ConnectionError("vornix.distributed.save_png: the cluster was lost while drawing %s (%s); %s"
                                  % (os.fsdecode(path), lost, "the old file was kept as it was" if existed
                                     else "no file was made")) from None
        finally:
            target.discard()


def _compute_here(pieces: List[Delayed]) -> Tuple[Any, ...]:
    """dask.compute of the pieces on the local scheduler. On the main thread the scheduler runs on
    a thread of its own while this one waits in short steps: the system may hand an ending signal
    to any thread that does not block it, a scheduler's worker among them, and Python runs the
    handler on the main thread only once that thread runs again, which the local scheduler's
    untimed wait for its tasks would put off for ever."""
    if threading.current_thread() is not threading.main_thread():
        return tuple(dask.compute(*pieces))
    outcome: Dict[str, Any] = {}

    def compute() -> None:
        try:
            outcome["pieces"] = tuple(dask.compute(*pieces))
        except BaseException as error:  # handed to the caller's thread as it came
            outcome["error"] = error

    # A daemon: an interrupted call does not keep the process from ending.
    scheduler = threading.Thread(target=compute, name="vornix-save-png", daemon=True)
    scheduler.start()
    while scheduler.is_alive():
        scheduler.join(_SIGNAL_STEP)
    if "error" in outcome:
        raise outcome["error"]
    return outcome["pieces"]  # type: ignore[no-any-return]


def _write_pieces(target: "_vornix._PieceFile", values: npt.NDArray[np.float32], width: int, height: int,
                  bounds: List[Tuple[int, int]], level: int, plugin_path: Optional[str],
                  client: Optional[distributed.Client], progress: bool, timeout: Optional[float]) -> int:
    """save_png's drawing and writing, once its arguments are checked and its file open."""
    name = "vornix-pieces-" + dask.base.tokenize(values, width, height, bounds, level, plugin_path)
    if client is None:
        client = _default_client()
    keys = _piece_keys(name, len(bounds))
    graph = _graph(name, values, client,
                   lambda points: {key: (_compress_chunk, points, width, height, first, end, level, plugin_path)
                                   for key, (first, end) in zip(keys, bounds)}, timeout)
    pieces_delayed = [Delayed(key, graph, layer=name) for key in keys]
    if client is None:
        if not progress:
            return int(target.write(width, height, _compute_here(pieces_delayed), level))
        from dask.diagnostics import ProgressBar
        with ProgressBar():
            pieces = _compute_here(pieces_delayed)
        return int(target.write(width, height, pieces, level))
    futures = client.compute(pieces_delayed, retries=_RETRIES)
    del pieces_delayed, graph  # the futures alone hold the points on the cluster
    bar = _ProgressBar(len(futures)) if progress else None
    try:
        return int(target.write(width, height, _in_order(futures, bar), level))
    finally:
        if bar is not None:
            bar.end()
