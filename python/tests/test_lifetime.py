"""Hosts and plug-ins over their lifetime: hostile plug-ins refused at load, no
growth over repeated loads, and no host freed while a call may still reach it."""
import os
import threading
import time

import numpy as np
import pytest

import vornix
from conftest import BUILT_IN_POINTS, random_points

HOSTILE = os.environ.get("VORNIX_BROKEN_PLUGINS", "")


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.skipif(not HOSTILE, reason="needs VORNIX_BROKEN_PLUGINS, the build's hostile plug-ins")
@pytest.mark.parametrize("fault, message", [
    ("null-types", r"function \"null_types\" with 2 arguments but a null argument-type array"),
    ("null-classes", r"function \"null_classes\" with 2 arguments but a null argument-class array"),
    ("null-name", r"a function with a null name"),
    ("null-function", r"function \"null_function\" with a null function pointer"),
    ("init-as-data", r"ZEB_Init is exported as data, not a function"),
    ("exit-as-data", r"ZEB_Exit is exported as data, not a function"),
])
def test_a_hostile_plugin_is_refused_at_load(host, fault, message):
    path = os.path.join(HOSTILE, "hostile-" + fault + ".so")
    with pytest.raises(OSError, match=message):
        host.load(path)
    # Refused twice alike, and the host still loads a sound plug-in.
    with pytest.raises(OSError, match=message):
        host.load(path)
    assert "vornix_render" in host.load().functions


def test_repeated_loads_keep_no_registrations(host):
    for _ in range(2000):
        host.load()
    before = resident_bytes()
    for _ in range(20000):
        host.load()
    # Each load kept about 600 bytes before: 12 MB here.
    assert resident_bytes() - before < 2 * 2 ** 20


def test_a_large_pictures_pixels_are_given_back():
    before = resident_bytes()
    for _ in range(3):
        image = vornix.render(BUILT_IN_POINTS, size=(8192, 8192), kernel="band")
        assert image.shape == (8192, 8192)
        del image
    # 256 MB of pixels and 64 MB of booleans a picture, none of it kept.
    assert resident_bytes() - before < 96 * 2 ** 20


def test_a_storm_of_loads_during_band_renders_draws_every_picture():
    """Two threads draw while a third keeps loading the plug-in into new hosts,
    each load pointing the plug-in at the new host: every picture is drawn."""
    seconds = float(os.environ.get("VORNIX_STORM_SECONDS", "3"))
    points = random_points(16, 24)
    expected = vornix.render(points, size=(64, 256), kernel="band", threads=2)
    stop = threading.Event()
    wrong, drawn, loads, errors = [], [0, 0], [0], []

    def draw(lane):
        try:
            while not stop.is_set():
                image = vornix.render(points, size=(64, 256), kernel="band", threads=2)
                if not (image == expected).all():
                    wrong.append(int((image != expected).sum()))
                drawn[lane] += 1
        except BaseException as error:  # reported by the main thread
            errors.append(error)

    def load():
        try:
            while not stop.is_set():
                vornix.Host().load()
                loads[0] += 1
        except BaseException as error:
            errors.append(error)

    threads = [threading.Thread(target=draw, args=(0,)), threading.Thread(target=draw, args=(1,)),
               threading.Thread(target=load)]
    for thread in threads:
        thread.start()
    time.sleep(seconds)
    stop.set()
    for thread in threads:
        thread.join()
    assert not errors
    assert min(drawn) > 0 and loads[0] > 0
    assert wrong == [], "%d of %d pictures differ" % (len(wrong), sum(drawn))
