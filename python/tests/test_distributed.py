"""vornix.distributed on a local cluster of worker processes: the same pictures as
vornix.render's band kernel and vornix-render's files, whatever the chunks, the
scheduler or a worker lost on the way."""
import os
import signal
import struct
import subprocess
import sys
import textwrap
import threading
import time
import warnings
import weakref
import zlib

import numpy as np
import pytest

import vornix

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402
import vornix.distributed as vd  # noqa: E402

from conftest import BUILT_IN_POINTS, decode_png, random_points, stated  # noqa: E402


def local_cluster(workers, **options):
    return distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                    dashboard_address=None, silence_logs=40, **options)


# A module that holds every task of render and save_png but the first, until the file RELEASE
# is made (or a minute has gone by), or when it is None until its process ends: the tasks are
# still running when a test acts, by construction. A module of its own, given to workers as their preload or
# imported: Dask sends the tasks by name, even to worker threads of the same process.
HOLD_TASKS = textwrap.dedent("""
    import os, signal, threading, time
    import vornix.distributed as vd

    RELEASE = None
    GIVEN_UP = time.monotonic() + 60  # then all go on: a test never released fails, not hangs
    first_held = threading.Lock()
    # Imported again (Dask's preload does), the module still wraps the tasks themselves.
    drawn = getattr(vd._draw_chunk, "__wrapped__", vd._draw_chunk)
    compressed = getattr(vd._compress_chunk, "__wrapped__", vd._compress_chunk)


    # An ending signal handed to a drawing thread, not to the main one that runs handlers; every
    # task is held then, so that no task's end wakes the main thread in its stead.
    SIGNAL = int(os.environ.get("VORNIX_SIGNAL_THIS_THREAD", "0"))


    # Returns once the main thread has been seen asleep in 20 looks in a row: waiting for the
    # tasks, where only a signal of its own or a task's end would wake it.
    def main_thread_seen_asleep():
        stat = "/proc/self/task/%d/stat" % threading.main_thread().native_id
        asleep = 0
        while asleep < 20:
            with open(stat) as status:
                asleep = asleep + 1 if status.read().rsplit(")", 1)[1].split()[0] == "S" else 0
            time.sleep(0.001)


    def hold(first):
        if first > 0 or SIGNAL:
            if first_held.acquire(blocking=False):
                print("holding", flush=True)
                if SIGNAL:
                    main_thread_seen_asleep()
                    signal.pthread_kill(threading.get_ident(), SIGNAL)
            if RELEASE is None:
                threading.Event().wait()
            while not os.path.exists(RELEASE) and time.monotonic() < GIVEN_UP:
                time.sleep(0.01)


    def draw_chunk(points, width, height, first, *rest):
        hold(first)
        return drawn(points, width, height, first, *rest)


    def compress_chunk(points, width, height, first, *rest):
        hold(first)
        return compressed(points, width, height, first, *rest)


    draw_chunk.__wrapped__, compress_chunk.__wrapped__ = drawn, compressed
    vd._draw_chunk, vd._compress_chunk = draw_chunk, compress_chunk
""")


def hold_tasks(folder, release=None):
    """The module that holds the tasks, written into folder, and the file that releases them."""
    module = folder / "hold_tasks.py"
    module.write_text(HOLD_TASKS.replace("RELEASE = None", "RELEASE = %r" % (release and str(release))))
    return module


@pytest.fixture(scope="module")
def client():
    with local_cluster(2) as cluster, distributed.Client(cluster) as connected:
        yield connected


POINT_SETS = {
    "built-in": BUILT_IN_POINTS,
    "one": np.array([[0.3, 0.6]], dtype=np.float32),
    "random-200": random_points(200, 7),
}


@pytest.mark.parametrize("points", POINT_SETS, ids=str)
@pytest.mark.parametrize("size, rows_per_chunk", [
    ((1, 1), None),  # one chunk of one row
    ((37, 53), 16),  # a last chunk of 5 rows
    ((300, 200), 48),
    ((129, 700), None),  # the default: chunks of 128 rows or more
    ((64, 96), 96),  # one chunk of the whole picture
])
def test_array_equals_the_local_band_picture(client, points, size, rows_per_chunk):
    array = vd.render(POINT_SETS[points], size, rows_per_chunk=rows_per_chunk)
    assert array.shape == (size[1], size[0]) and array.dtype == bool
    assert all(rows % 16 == 0 for rows in array.chunks[0][:-1]) and array.chunks[1] == (size[0],)
    np.testing.assert_array_equal(array.compute(), vornix.render(POINT_SETS[points], size, kernel="band"))


@pytest.fixture
def no_client(monkeypatch):
    """No default client in this process, whatever tests ran before: the module's client stays
    the default, and Dask's scheduler, until the module's last test."""
    monkeypatch.setattr(distributed.client, "_global_clients", weakref.WeakValueDictionary())
    with dask.config.set(scheduler=None):
        with pytest.raises(ValueError):
            distributed.default_client()
        yield


@pytest.fixture(params=["without a cluster", "on a cluster"])
def where(request):
    """Arrays made with no default client, or with the module's cluster as the default one."""
    if request.param == "on a cluster":
        return request.getfixturevalue("client")
    request.getfixturevalue("no_client")
    return None


@pytest.mark.parametrize("scheduler", ["sync", "threads", "processes"])
def test_array_is_the_same_on_every_scheduler(where, scheduler):
    points = random_points(60, 3)
    array = vd.render(points, (200, 160), rows_per_chunk=32)
    np.testing.assert_array_equal(array.compute(scheduler=scheduler),
                                  vornix.render(points, (200, 160), kernel="band"))


# Points as numpy users make them (columns stacked and transposed, another dtype, strides):
# each worker draws the picture of their float32 values.
@pytest.mark.parametrize("make", [
    lambda points: np.array([points[:, 0], points[:, 1]]).T,
    lambda points: np.vstack([points[:, 0], points[:, 1]]).astype(np.float64).T,
    lambda points: np.hstack([points, points])[:, 1:3][:, ::-1],
], ids=["array.T", "float64 vstack.T", "strided"])
def test_points_in_any_layout_draw_their_picture(where, make):
    points = random_points(20, 8)
    source = make(points)
    array = vd.render(source, (48, 40), rows_per_chunk=16)
    np.testing.assert_array_equal(array.compute(scheduler="sync" if where is None else None),
                                  vornix.render(np.asarray(source, np.float32), (48, 40), kernel="band"))


def test_points_are_one_key_of_the_graph(where):
    points = random_points(500, 1)
    array = vd.render(points, (64, 640), rows_per_chunk=16)
    graph = dict(array.__dask_graph__())
    sources = {task[1] for task in graph.values() if task[0] is not vd._same}
    assert len(sources) == 1 and len(graph) == 40 + (where is None)
    (source,) = sources
    if where is None:  # a task of the graph that every chunk names
        np.testing.assert_array_equal(graph[source][1], points)
    else:  # already made on the cluster, a copy on every worker
        assert isinstance(source, distributed.Future)
        assert sorted(where.who_has([source])[source.key]) == sorted(where.scheduler_info()["workers"])
        np.testing.assert_array_equal(source.result(), points)


@pytest.mark.parametrize("size, rows_per_chunk, level", [
    ((512, 512), None, 6),
    ((1000, 300), 32, 9),  # rows of 126 bytes: pieces of 4 KiB
    ((70000 // 2, 40), 16, 1),  # wide rows: a strip's piece of 70 KiB
    ((9, 33), 16, 1),
])
def test_save_png_pixels_equal_the_tools(client, tool_picture, tmp_path, size, rows_per_chunk, level):
    points = random_points(40, 11)
    expected, _ = tool_picture(points, size, "band")
    target = tmp_path / "cluster.png"
    path, written = vd.save_png(points, size, target, client=client, rows_per_chunk=rows_per_chunk, level=level)
    assert path == target and written == target.stat().st_size
    np.testing.assert_array_equal(decode_png(target.read_bytes()), expected)


def test_save_png_runs_without_a_client_on_the_local_scheduler(no_client, tool_picture, tmp_path, capsys):
    expected, _ = tool_picture(BUILT_IN_POINTS, (100, 90), "band")
    target = str(tmp_path / "local.png")
    assert vd.save_png(BUILT_IN_POINTS, (100, 90), target, rows_per_chunk=16, progress=True)[0] == target
    np.testing.assert_array_equal(decode_png(open(target, "rb").read()), expected)
    assert "100% Completed" in capsys.readouterr().out


def test_save_png_shows_the_progress_bar_of_the_cluster_while_it_writes(tmp_path, capsys, monkeypatch):
    # The tasks after the first are held until the first piece is written.
    release = tmp_path / "release"
    real, waiting = vd._in_order, []  # tasks not yet done when the first piece was written

    def watched(futures, bar):
        every = list(futures)
        for piece in real(futures, bar):
            if not waiting:
                waiting.append(sum(not future.done() for future in every))
                release.touch()
            yield piece

    monkeypatch.setattr(vd, "_in_order", watched)
    points, size = random_points(2000, 9), (1024, 1024)  # 64 chunks of one band
    with local_cluster(2, preload=[str(hold_tasks(tmp_path, release))]) as cluster, \
            distributed.Client(cluster) as connected:
        vd.save_png(points, size, tmp_path / "p.png", client=connected, rows_per_chunk=16, progress=True)
    assert "100% Completed" in capsys.readouterr().out
    assert waiting[0] > 0, "the progress bar held the pieces back until every task was done"
    np.testing.assert_array_equal(decode_png((tmp_path / "p.png").read_bytes()),
                                  vornix.render(points, size, kernel="band"))


def test_every_progress_bar_of_the_cluster_ends_with_its_last_piece(client, tmp_path, capsys, caplog):
    # Pieces fetched, and let go on the cluster, before Dask's bar had seen their keys left it
    # waiting for them; small pictures of few pieces were the likeliest to.
    points = random_points(40, 3)
    for call in range(10):
        started = time.monotonic()
        vd.save_png(points, (256, 256), tmp_path / "p.png", client=client, progress=True)
        took = time.monotonic() - started
        out = capsys.readouterr().out
        assert "| 100% Completed |" in out.rsplit("\r", 1)[-1] and out.endswith("\n"), (call, out)
        assert took < 5, "call %d waited %.1f s for its progress bar" % (call, took)
    assert not [record for record in caplog.records if record.levelno >= 40], caplog.text


def test_a_plugin_given_by_path_is_loaded_once_per_worker(client):
    plugin_path = os.environ["VORNIX_PLUGIN"]
    points = random_points(30, 5)
    for given in (plugin_path, vornix.Host().load(plugin_path)):
        array = vd.render(points, (80, 320), rows_per_chunk=16, plugin=given)
        np.testing.assert_array_equal(array.compute(), vornix.render(points, (80, 320), kernel="band"))

    def loaded():
        import vornix.distributed as worker_side
        return sorted(worker_side._plugins)

    assert set(map(tuple, client.run(loaded).values())) <= {(os.path.abspath(plugin_path),), ()}
    assert (os.path.abspath(plugin_path),) in set(map(tuple, client.run(loaded).values()))


@pytest.mark.parametrize("call, error, message", [
    (lambda: vd.render([], (8, 8)), ValueError, "points is empty"),
    (lambda: vd.render(None, (8, 8)), TypeError, "points must be"),
    (lambda: vd.render([[0.1, 0.2, 0.3]], (8, 8)), ValueError, "shape (n, 2) or (2n,)"),
    (lambda: vd.render(BUILT_IN_POINTS, (0, 8)), ValueError, "width must be from 1 to 65536, not 0"),
    (lambda: vd.render(BUILT_IN_POINTS, (8, 65537)), ValueError, "height must be from 1 to 65536"),
    (lambda: vd.render(BUILT_IN_POINTS, 8), TypeError, "size must be (width, height)"),
    (lambda: vd.render(BUILT_IN_POINTS, (8.0, 8)), TypeError, "width must be a whole number"),
    (lambda: vd.render(BUILT_IN_POINTS, (8, 8), rows_per_chunk=24), ValueError, "multiple of 16"),
    (lambda: vd.render(BUILT_IN_POINTS, (8, 8), rows_per_chunk=0), ValueError, "multiple of 16"),
    (lambda: vd.render(BUILT_IN_POINTS, (8, 8), rows_per_chunk="16"), TypeError, "rows_per_chunk"),
    (lambda: vd.render(BUILT_IN_POINTS, (8, 8), plugin=3), TypeError, "plugin must be"),
    (lambda: vd.save_png(BUILT_IN_POINTS, (8, 8), "x.png", level=10), ValueError, "level must be"),
    (lambda: vd.save_png(BUILT_IN_POINTS, (8, 8), "x.png", level=0), ValueError, "level must be"),
    (lambda: vd.save_png(BUILT_IN_POINTS, (8, 8), "no-such-folder/x.png"), OSError, "no-such-folder"),
    (lambda: vd.save_png(BUILT_IN_POINTS, (8, 8), "x\0.png"), ValueError, "NUL"),
])
def test_refuses_bad_arguments_before_anything_is_drawn(call, error, message, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error) as caught:
        call()
    assert message in str(caught.value)
    assert os.listdir(tmp_path) == []  # no file, temporary or final, is left


@pytest.mark.parametrize("timeout", [0, -1, "5", True])
def test_refuses_a_timeout_that_is_not_a_positive_number(timeout, tmp_path):
    for call in (lambda: vd.render(BUILT_IN_POINTS, (8, 8), timeout=timeout),
                 lambda: vd.save_png(BUILT_IN_POINTS, (8, 8), tmp_path / "x.png", timeout=timeout)):
        with pytest.raises(ValueError, match="timeout must be a positive number of seconds, or None"):
            call()
    assert os.listdir(tmp_path) == []


@pytest.fixture
def no_workers():
    """A client of a cluster that has no workers, the default client while the test runs."""
    with local_cluster(0) as cluster, distributed.Client(cluster) as connected:
        yield cluster, connected


def render_on(connected, target, timeout):
    return vd.render(BUILT_IN_POINTS, (32, 32), rows_per_chunk=16, timeout=timeout).compute()


def save_png_on(connected, target, timeout):
    vd.save_png(BUILT_IN_POINTS, (32, 32), target, client=connected, rows_per_chunk=16, timeout=timeout)
    return decode_png(target.read_bytes())


@pytest.mark.parametrize("draw", [render_on, save_png_on], ids=["render", "save_png"])
def test_a_cluster_without_workers_is_a_timeout_error_after_a_warning(no_workers, draw, tmp_path, monkeypatch):
    _, connected = no_workers
    monkeypatch.setattr(vd, "_NO_WORKERS_WARNING", 0.1)
    with pytest.warns(RuntimeWarning, match="has no workers; waiting up to 1 s for one") as warned:
        with pytest.raises(TimeoutError, match="the cluster at tcp://.* has no workers: none came in 1 s"):
            draw(connected, tmp_path / "p.png", 1)
    assert len([w for w in warned if "no workers" in str(w.message)]) == 1
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("draw", [render_on, save_png_on], ids=["render", "save_png"])
def test_without_a_timeout_a_call_waits_for_the_first_worker(no_workers, draw, tmp_path, monkeypatch):
    cluster, connected = no_workers
    monkeypatch.setattr(vd, "_NO_WORKERS_WARNING", 0.05)
    result = []

    def run():
        try:
            result.append(draw(connected, tmp_path / "p.png", None))
        except BaseException as error:  # noqa: B036 - handed to the test's thread
            result.append(error)

    with warnings.catch_warnings(record=True) as warned:  # the thread's warnings too
        warnings.simplefilter("always")
        drawing = threading.Thread(target=run, daemon=True)
        drawing.start()
        deadline = time.monotonic() + 60
        while not any("waiting for ever" in str(w.message) for w in warned) and time.monotonic() < deadline:
            time.sleep(0.01)
        assert not result and warned, "the call ended, or did not say it waits, before a worker came"
        cluster.scale(1)
        drawing.join(timeout=120)
    assert result, "the call did not end once a worker came"
    if isinstance(result[0], BaseException):
        raise result[0]
    np.testing.assert_array_equal(result[0], vornix.render(BUILT_IN_POINTS, (32, 32), kernel="band"))


def holds_chunk_rows(multiple):
    assert vd.render(BUILT_IN_POINTS, (8, 100), rows_per_chunk=3 * multiple).chunks[0][0] == 3 * multiple
    for rows in (multiple // 2, multiple + 1):
        with pytest.raises(ValueError, match="multiple of"):
            vd.render(BUILT_IN_POINTS, (8, 100), rows_per_chunk=rows)


# Widths where a default chunk is the rows of its 2**bits pixels (narrow), and its least (wide).
WIDE, NARROW = 1 << 16, 1 << 10


def holds_array_chunk(bits, least):
    # Rows of 2**bits pixels where those are more than the least; the widest rows make fewer.
    wide, narrow = WIDE, NARROW
    assert (1 << bits) // narrow > least
    assert vd.render(BUILT_IN_POINTS, (narrow, 1 << 16)).chunks[0][0] == (1 << bits) // narrow
    assert vd.render(BUILT_IN_POINTS, (wide, 4 * least)).chunks[0][0] == least


def holds_piece_chunk(bits, least):
    # As the array's, seen in the rows save_png's tasks compress (on this process's scheduler).
    wide, narrow = WIDE, NARROW
    assert (1 << bits) // narrow > least

    def task_rows(size):
        rows = []
        real = vd._compress_chunk

        def recorded(points, width, height, first, end, *rest):
            rows.append(end - first)
            return real(points, width, height, first, end, *rest)

        # Tasks on this process's threads, even beside a default client: a cluster's workers would
        # not see the patch.
        with pytest.MonkeyPatch.context() as patch, dask.config.set(scheduler="threads"):
            patch.setattr(vd, "_compress_chunk", recorded)
            patch.setattr(vd, "_default_client", lambda: None)
            vd.save_png(BUILT_IN_POINTS, size, "chunks.png")
        os.unlink("chunks.png")
        return max(rows)

    assert task_rows((narrow, 2 * (1 << bits) // narrow)) == (1 << bits) // narrow
    assert task_rows((wide, 2 * least)) == least


def holds_sides(low, high):
    assert vd.render(BUILT_IN_POINTS, (high, low)).shape == (low, high)
    for size in [(high + 1, 8), (8, high + 1), (low - 1, 8)]:
        with pytest.raises(ValueError, match="must be from"):
            vd.render(BUILT_IN_POINTS, size)


def holds_levels(low, high):
    for level in (low - 1, high + 1):
        with pytest.raises(ValueError, match="level must be a whole number from %d to %d" % (low, high)):
            vd.save_png(BUILT_IN_POINTS, (8, 8), "x.png", level=level)


# The numbers the docstrings state, and what the calls do at and past them (nothing is drawn).
@pytest.mark.parametrize("function, pattern, holds", [
    (vd.render, r"Rows of each chunk, a multiple of (\d+) \(whole bands\)", holds_chunk_rows),
    (vd.save_png, r"Rows of each task, a multiple of (\d+);", holds_chunk_rows),
    (vd.render, r"2\*\*(\d+) pixels, and at least (\d+)\.", holds_array_chunk),
    (vd.save_png, r"2\*\*(\d+) pixels, and at least (\d+)\.", holds_piece_chunk),
    (vd.render, r"size : \(int, int\) \(width, height\), each from (\d+) to (\d+)\.", holds_sides),
    (vd.save_png, r"size : \(int, int\) \(width, height\), each from (\d+) to (\d+)\.", holds_sides),
    (vd.save_png, r"zlib's level, (\d+) \(fastest\) to (\d+) \(smallest\)", holds_levels),
], ids=["render rows_per_chunk", "save_png rows_per_chunk", "render default chunk", "save_png default chunk",
        "render size", "save_png size", "save_png level"])
def test_docstrings_state_the_limits_the_calls_hold_to(function, pattern, holds, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    holds(*stated(function, pattern))
    assert os.listdir(tmp_path) == []


def test_the_largest_picture_is_the_largest_side_each_way():
    (side,) = set(stated(vd.save_png, r"as large as the plug-in draws \((\d+) x (\d+)\)"))
    assert stated(vd.render, r"each from \d+ to (\d+)\.") == [side]


@pytest.mark.parametrize("first, end, message", [
    (8, 32, "not whole bands"),
    (0, 20, "not whole bands"),
    (16, 16, "end"),
    (64, 80, "first"),
])
def test_a_chunk_is_whole_bands_of_the_picture(first, end, message):
    with pytest.raises(ValueError, match=message):
        vornix._vornix._draw_rows(vornix.FloatArray(BUILT_IN_POINTS), 8, 64, first, end)


def test_a_chunk_draws_the_rows_of_the_whole_picture():
    # The last, short strip, and rows far down a tall picture: the window's storage presents the
    # whole height, so each row is drawn as in the whole picture.
    points = vornix.FloatArray(random_points(20, 2))
    whole = vornix.render(points, (24, 65536), kernel="band")
    for first, end in [(65520, 65536), (32768, 32800), (0, 16)]:
        np.testing.assert_array_equal(vornix._vornix._draw_rows(points, 24, 65536, first, end), whole[first:end])


def test_non_finite_points_warn_on_the_client():
    points = np.array([[0.5, np.nan], [0.2, 0.2]], dtype=np.float32)
    with pytest.warns(RuntimeWarning, match="not finite"):
        array = vd.render(points, (32, 32))
    np.testing.assert_array_equal(array.compute(scheduler="sync"), vornix.render(points, (32, 32), kernel="band"))


def kill_a_drawing_worker(connected, prefix, chunks, result, timeout=60):
    """Kills a worker drawing one of the chunks tasks named prefix once some of them are done
    (the first is, and the others are held)."""
    def progress(dask_scheduler, prefix=prefix):
        # The scheduler's keys are text: an array chunk's "('name', i, j)", a piece's its name. A
        # piece's key goes once its piece is fetched.
        tasks = [ts for key, ts in dask_scheduler.tasks.items() if str(key).lstrip("('").startswith(prefix)]
        holding = {ws.address for key, ts in dask_scheduler.tasks.items() if str(key).startswith("vornix-points-")
                   for ws in ts.who_has}
        # Workers that hold the points first: losing the only copy is what the render must survive.
        return (sum(ts.state != "memory" for ts in tasks) if tasks else chunks,
                sorted({ts.processing_on.address for ts in tasks if ts.processing_on is not None},
                       key=lambda address: (address not in holding, address)))

    deadline = time.monotonic() + timeout
    waiting, drawing = chunks, []
    while time.monotonic() < deadline and not result:
        waiting, drawing = connected.run_on_scheduler(progress)
        if waiting < chunks and drawing:
            break
        time.sleep(0.005)
    assert 0 < waiting < chunks and drawing, "the picture was drawn before a worker could be killed"
    # Killed outright: client.run(os._exit, ...) would wait for an answer that never comes.
    os.kill(connected.run(os.getpid, workers=drawing[:1])[drawing[0]], signal.SIGKILL)


def draw_picture(points, size, target):
    return vd.render(points, size, rows_per_chunk=16).compute()


def write_picture(points, size, target):
    vd.save_png(points, size, target, rows_per_chunk=16)
    return decode_png(target.read_bytes())


@pytest.mark.parametrize("draw, prefix", [(draw_picture, "vornix-render-"), (write_picture, "vornix-pieces-")],
                         ids=["render", "save_png"])
def test_a_worker_killed_mid_render_still_gives_the_exact_picture(tool_picture, tmp_path, draw, prefix):
    points = random_points(2000, 9)
    size = (1024, 1024)  # 64 chunks of one band, some milliseconds each
    expected, _ = tool_picture(points, size, "band")
    result = []  # the picture, or what the render raised

    def run():
        try:
            result.append(draw(points, size, tmp_path / "killed.png"))
        except BaseException as error:  # noqa: B036 - handed to the test's thread
            result.append(error)

    release = tmp_path / "release"
    with local_cluster(2, preload=[str(hold_tasks(tmp_path, release))]) as cluster, \
            distributed.Client(cluster) as connected:
        # In a thread of its own, so that a render that hangs fails the test instead.
        drawing = threading.Thread(target=run, daemon=True)
        drawing.start()
        kill_a_drawing_worker(connected, prefix, size[1] // 16, result)
        release.touch()
        drawing.join(timeout=120)
        assert result, "the picture was not finished in two minutes after a worker was killed"
    if isinstance(result[0], BaseException):
        raise result[0]
    np.testing.assert_array_equal(result[0], expected)


# A child that writes the picture to argv[1] where argv[2] says, with its pieces held.
HELD_SAVE_PNG = textwrap.dedent("""
    import sys, distributed, hold_tasks, vornix.distributed as vd

    if __name__ == "__main__":
        client = None
        if sys.argv[2] == "on a cluster":  # of worker threads in this process, which see the patch
            client = distributed.Client(distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                                                                 dashboard_address=None, silence_logs=40))
        vd.save_png([[0.2, 0.3]], (16, 64), sys.argv[1], client=client, rows_per_chunk=16)
        print("finished", flush=True)
""")


@pytest.mark.parametrize("sent_to", ["the process", "a drawing thread"])
@pytest.mark.parametrize("where", ["on a cluster", "on the local scheduler"])
@pytest.mark.parametrize("ending", [signal.SIGTERM, signal.SIGHUP], ids=lambda number: signal.Signals(number).name)
def test_an_ending_signal_removes_the_temporary_file_and_keeps_the_old_one(tmp_path, where, ending, sent_to):
    (tmp_path / "code").mkdir()
    hold_tasks(tmp_path / "code")
    folder = tmp_path / "pictures"
    folder.mkdir()
    target = folder / "picture.png"
    target.write_bytes(b"the old picture")
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([str(tmp_path / "code"), os.environ["PYTHONPATH"]]))
    if sent_to == "a drawing thread":  # the system may pick any thread that takes it
        environment["VORNIX_SIGNAL_THIS_THREAD"] = str(int(ending))
    child = subprocess.Popen([sys.executable, "-c", HELD_SAVE_PNG, str(target), where], stdout=subprocess.PIPE,
                             text=True, env=environment)
    try:
        assert child.stdout.readline() == "holding\n"
        if sent_to == "the process":
            assert len(os.listdir(folder)) == 2, "no temporary file beside the target while it is written"
            child.send_signal(ending)
        assert child.wait(timeout=60) == -ending, "the process did not die of its signal"
    finally:
        child.kill()
        child.wait()
    assert os.listdir(folder) == ["picture.png"] and target.read_bytes() == b"the old picture"


def test_a_lost_scheduler_is_one_error_that_says_the_old_file_was_kept(tmp_path):
    # The scheduler and one worker in processes of their own; the worker holds every task but
    # the first, so that the scheduler is killed while the file is written, by construction.
    hold = hold_tasks(tmp_path)
    address_file = tmp_path / "scheduler.json"
    scheduler = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                  "--port", "0", "--no-dashboard", "--scheduler-file", str(address_file)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    worker = None
    try:
        deadline = time.monotonic() + 60
        while not address_file.exists() and time.monotonic() < deadline:
            time.sleep(0.01)
        worker = subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", "--scheduler-file",
                                   str(address_file), "--nthreads", "2", "--no-nanny", "--no-dashboard",
                                   "--preload", str(hold)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        target = tmp_path / "picture.png"
        target.write_bytes(b"the old picture")
        result = []
        with distributed.Client(scheduler_file=str(address_file), timeout=60) as connected:
            def run():
                try:
                    vd.save_png(BUILT_IN_POINTS, (16, 64), target, client=connected, rows_per_chunk=16)
                except BaseException as error:  # noqa: B036 - handed to the test's thread
                    result.append(error)

            def first_piece_done(dask_scheduler):
                # The first piece is in memory, or already fetched and let go, while the others wait.
                pieces = {str(key): ts.state for key, ts in dask_scheduler.tasks.items()
                          if str(key).startswith("vornix-pieces-")}
                return bool(pieces) and all(state == "memory" for key, state in pieces.items() if key.endswith("-0"))

            drawing = threading.Thread(target=run, daemon=True)
            drawing.start()
            while not connected.run_on_scheduler(first_piece_done) and time.monotonic() < deadline:
                time.sleep(0.01)
            assert not result and connected.run_on_scheduler(first_piece_done), "the call ended before it was seen"
            scheduler.kill()
            drawing.join(timeout=120)
        assert result, "save_png went on after its scheduler was killed"
        error = result[0]
        assert isinstance(error, ConnectionError), repr(error)
        assert str(error).startswith("vornix.distributed.save_png: the cluster was lost while drawing " + str(target))
        assert str(error).endswith("; the old file was kept as it was")
        assert error.__cause__ is None and error.__suppress_context__
        assert target.read_bytes() == b"the old picture"
        assert sorted(os.listdir(tmp_path)) == ["hold_tasks.py", "picture.png", "scheduler.json"]
    finally:
        for process in (scheduler, worker):
            if process is not None:
                process.kill()
                process.wait()


def test_pieces_are_drawn_in_the_order_they_are_written(tmp_path):
    # One worker thread takes the chunks one at a time, so the order it is given them shows: the
    # file's order, else the file waits for an early piece while later ones pile up.
    pieces = 40
    with local_cluster(1) as cluster, distributed.Client(cluster) as connected:
        with distributed.get_task_stream(connected) as stream:
            vd.save_png(BUILT_IN_POINTS, (16, 16 * pieces), tmp_path / "p.png", client=connected, rows_per_chunk=16)
    started = sorted((step["start"], record["key"]) for record in stream.data for step in record["startstops"]
                     if step["action"] == "compute" and "vornix-pieces-" in str(record["key"]))
    assert [int(str(key).rsplit("-", 1)[1]) for _, key in started] == list(range(pieces))


@pytest.mark.parametrize("target", ["new", "in place"])
def test_pieces_are_written_as_they_come_and_a_failure_keeps_what_was_there(tmp_path, target):
    points, size = random_points(200, 4), (4096, 2048)  # 16 pieces of 128 rows, some 27 KiB each
    pieces = [vornix._vornix._compress_rows(vornix.FloatArray(points), size[0], size[1], first, first + 128, 6)
              for first in range(0, size[1], 128)]
    path = tmp_path / "picture.png"
    if target == "in place":  # a second link: the file is written where it is
        path.write_bytes(b"the old picture")
        os.link(path, tmp_path / "second-link")

    def on_disk():
        if target == "in place":
            return path.stat().st_size
        return sum(entry.stat().st_size for entry in os.scandir(tmp_path))  # the temporary file's

    seen = []  # the bytes on disk each time the writer takes a piece

    def coming(fail_at=None):
        for i, piece in enumerate(pieces):
            if i == fail_at:
                raise RuntimeError("a task failed")
            seen.append(on_disk())
            yield piece

    # A failure on the way: a new file is not made, one written in place keeps its contents.
    with pytest.raises(RuntimeError, match="a task failed"):
        vornix._vornix._PieceFile(path).write(size[0], size[1], coming(fail_at=len(pieces) - 1), 6)
    if target == "new":
        assert os.listdir(tmp_path) == [] and seen[-1] > 0, "the pieces were not written as they came"
    else:
        assert path.read_bytes() == b"the old picture" and set(seen) == {len(b"the old picture")}

    vornix._vornix._PieceFile(path).write(size[0], size[1], coming(), 6)
    np.testing.assert_array_equal(decode_png(path.read_bytes()), vornix.render(points, size, kernel="band"))
    # The same bytes as from the pieces all in hand.
    other = tmp_path / "from-a-list.png"
    vornix._vornix._PieceFile(other).write(size[0], size[1], pieces, 6)
    assert other.read_bytes() == path.read_bytes()


@pytest.mark.big
def test_a_picture_beyond_the_whole_kernels_limit_is_written_in_little_client_memory(tmp_path):
    # 65536 x 8192: twice the whole kernel's 2^28 pixels; its 32-bit pixels alone would be 2 GiB. The
    # client runs alone in a process of its own so that its peak counts only this picture.
    script = textwrap.dedent("""
        import sys
        import distributed
        import vornix.distributed as vd

        def memory(field):
            with open("/proc/self/status") as status:
                return next(int(line.split()[1]) * 1024 for line in status if line.startswith(field))

        if __name__ == "__main__":
            with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                          dashboard_address=None, silence_logs=40) as cluster, \\
                    distributed.Client(cluster) as client:
                before = memory("VmRSS:")
                path, written = vd.save_png([[0.2, 0.3], [0.7, 0.6]], (65536, 8192), sys.argv[1], client=client)
                print(memory("VmHWM:") - before, written)
    """)
    target = tmp_path / "big.png"
    result = subprocess.run([sys.executable, "-c", script, str(target)], check=True, capture_output=True, text=True,
                            timeout=600)
    growth, written = map(int, result.stdout.split())
    assert growth < 400 << 20, "the client grew by %d bytes" % growth
    assert written == target.stat().st_size
    # Bands against the module's band kernel: the first, the last and some between.
    rows = png_rows(target.read_bytes())
    assert rows.shape == (8192, 65536 // 8)
    points = vornix.FloatArray(np.array([[0.2, 0.3], [0.7, 0.6]], dtype=np.float32))
    for first in [0, 16, 4096, 5008, 8176]:
        expected = vornix._vornix._draw_rows(points, 65536, 8192, first, first + 16)
        np.testing.assert_array_equal(np.unpackbits(rows[first:first + 16], axis=1).astype(bool), expected)


def png_rows(data):
    """The packed rows of a 1-bit grey PNG written without row filters, as a (height, stride) array."""
    position, idat, header = 8, [], None
    while position < len(data):
        (length,) = struct.unpack(">I", data[position:position + 4])
        kind, body = data[position + 4:position + 8], data[position + 8:position + 8 + length]
        position += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
    width, height, depth = header[:3]
    assert depth == 1
    raw = np.frombuffer(zlib.decompress(b"".join(idat)), dtype=np.uint8).reshape(height, 1 + (width + 7) // 8)
    assert not raw[:, 0].any()  # no row filter
    return raw[:, 1:]


def test_importing_without_dask_names_the_packages():
    script = textwrap.dedent("""
        import sys
        sys.modules["dask"] = None  # as if it were not installed
        import vornix
        vornix.render([[0.5, 0.5]], (4, 4))
        try:
            import vornix.distributed
        except ImportError as error:
            print(error)
    """)
    result = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True)
    assert "python3-dask" in result.stdout and "python3-distributed" in result.stdout
