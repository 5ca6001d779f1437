"""Both save_png functions, run by root, walk the path as vornix-render does: a link
that another user planted in a sticky folder that everyone may write is refused
as a folder on the way, and the file it leads to is never written."""
import os
import pwd
import re
import shutil
import tempfile

import numpy as np
import pytest

import vornix

from conftest import BUILT_IN_POINTS, decode_png


def save_local(path):
    """Saves a picture at path; its (height, width)."""
    vornix.save_png(np.zeros((4, 3), bool), path)
    return 4, 3


def save_on_dask(path):
    vd = pytest.importorskip("vornix.distributed")
    vd.save_png(BUILT_IN_POINTS, (8, 5), path)
    return 5, 8


@pytest.fixture
def nobody():
    if os.geteuid() != 0:
        pytest.skip("needs root, to act as two users")
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        pytest.skip("no user nobody to act as the other user")


@pytest.fixture
def folders():
    """A folder of root's holding a sticky folder open to all and a folder of root's
    with a file in it; pytest's own tmp_path may sit in a folder only root may enter."""
    top = tempfile.mkdtemp()
    os.chmod(top, 0o755)
    share, victims = os.path.join(top, "share"), os.path.join(top, "victimdir")
    os.mkdir(share)
    os.chmod(share, 0o1777)
    os.mkdir(victims, 0o755)
    with open(os.path.join(victims, "out.png"), "wb") as f:
        f.write(os.urandom(500))
    yield share, victims
    shutil.rmtree(top, ignore_errors=True)


@pytest.mark.parametrize("save", [save_local, save_on_dask], ids=["vornix", "vornix.distributed"])
@pytest.mark.parametrize("link_of_nobody", [True, False], ids=["nobody's link", "root's link"])
def test_a_folder_link_in_a_sticky_folder_is_followed_only_when_its_owner_may_be_trusted(
        save, link_of_nobody, nobody, folders):
    share, victims = folders
    victim = os.path.join(victims, "out.png")
    with open(victim, "rb") as f:
        earlier = f.read()
    link = os.path.join(share, "sub")
    os.symlink(victims, link)
    if link_of_nobody:
        os.lchown(link, nobody.pw_uid, -1)
    target = os.path.join(link, "out.png")
    if link_of_nobody:
        with pytest.raises(OSError, match="^cannot write %s: Permission denied$" % re.escape(target)):
            save(target)
        with open(victim, "rb") as f:
            assert f.read() == earlier
    else:
        shape = save(target)
        with open(victim, "rb") as f:
            assert decode_png(f.read()).shape == shape
    assert os.listdir(victims) == ["out.png"]
    assert os.listdir(share) == ["sub"]
