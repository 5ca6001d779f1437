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
import zlib

import numpy as np
import pytest

import vornix

distributed = pytest.importorskip("distributed")
import dask  # noqa: E402
import vornix.distributed as vd  # noqa: E402

from conftest import BUILT_IN_POINTS, decode_png, random_points, stated  # noqa: E402


def local_cluster(workers):
    return distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                    dashboard_address=None, silence_logs=40)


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


@pytest.fixture(params=["without a cluster", "on a cluster"])
def where(request, monkeypatch):
    """Arrays made with no default client, or with the module's cluster as the default one."""
    if request.param == "on a cluster":
        return request.getfixturevalue("client")

    def no_client():
        raise ValueError("no client")

    monkeypatch.setattr(distributed, "default_client", no_client)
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


def test_save_png_runs_without_a_client_on_the_local_scheduler(tool_picture, tmp_path, capsys):
    expected, _ = tool_picture(BUILT_IN_POINTS, (100, 90), "band")
    target = str(tmp_path / "local.png")
    assert vd.save_png(BUILT_IN_POINTS, (100, 90), target, rows_per_chunk=16, progress=True)[0] == target
    np.testing.assert_array_equal(decode_png(open(target, "rb").read()), expected)
    assert "100% Completed" in capsys.readouterr().out


def test_save_png_shows_the_progress_bar_of_the_cluster_while_it_writes(client, tmp_path, capsys, monkeypatch):
    real, waiting = vd._in_order, []  # tasks not yet done when the first piece was written

    def watched(futures):
        every = list(futures)
        for piece in real(futures):
            if not waiting:
                waiting.append(sum(not future.done() for future in every))
            yield piece

    monkeypatch.setattr(vd, "_in_order", watched)
    points, size = random_points(2000, 9), (1024, 1024)  # 64 chunks of one band, some milliseconds each
    vd.save_png(points, size, tmp_path / "p.png", client=client, rows_per_chunk=16, progress=True)
    assert "100% Completed" in capsys.readouterr().out
    assert waiting[0] > 0, "the progress bar held the pieces back until every task was done"
    np.testing.assert_array_equal(decode_png((tmp_path / "p.png").read_bytes()),
                                  vornix.render(points, size, kernel="band"))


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


def kill_a_drawing_worker(connected, prefix, result, timeout=60):
    """Kills a worker drawing a chunk of the tasks named prefix once some of them are done."""
    def progress(dask_scheduler, prefix=prefix):
        # The scheduler's keys are text: an array chunk's "('name', i, j)", a piece's its name.
        tasks = [ts for key, ts in dask_scheduler.tasks.items() if str(key).lstrip("('").startswith(prefix)]
        return (sum(ts.state == "memory" for ts in tasks), len(tasks),
                sorted({ts.processing_on.address for ts in tasks if ts.processing_on is not None}))

    deadline = time.monotonic() + timeout
    done, count, drawing = 0, 0, []
    while time.monotonic() < deadline and not result:
        done, count, drawing = connected.run_on_scheduler(progress)
        if done and drawing:
            break
        time.sleep(0.005)
    assert done and drawing and done < count, "the picture was drawn before a worker could be killed"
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

    with local_cluster(2) as cluster, distributed.Client(cluster) as connected:
        # In a thread of its own, so that a render that hangs fails the test instead.
        drawing = threading.Thread(target=run, daemon=True)
        drawing.start()
        kill_a_drawing_worker(connected, prefix, result)
        drawing.join(timeout=120)
        assert result, "the picture was not finished in two minutes after a worker was killed"
    if isinstance(result[0], BaseException):
        raise result[0]
    np.testing.assert_array_equal(result[0], expected)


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
def test_a_picture_beyond_the_tools_limit_is_written_in_little_client_memory(tmp_path):
    # 65536 x 8192: twice the tool's 2^28 pixels; its 32-bit pixels alone would be 2 GiB. The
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
