"""save_png run by root in a sticky folder while another user swaps a link at
the picture's name: the file the link points at is never written."""
import os
import pwd
import shutil
import stat
import tempfile
import time

import numpy as np
import pytest

import vornix

RACE_SECONDS = 3.0


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root, to act as two users")
def test_a_link_swapped_in_a_sticky_folder_never_leads_save_png_elsewhere():
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        pytest.skip("no user nobody to act as the other user")
    root_folder = tempfile.mkdtemp()
    try:
        os.chmod(root_folder, 0o755)
        shared = os.path.join(root_folder, "shared")
        kept = os.path.join(root_folder, "kept")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        os.mkdir(kept, 0o755)
        victim = os.path.join(kept, "victim")
        with open(victim, "wb") as f:
            f.write(b"root's own")
        targets = [victim, os.path.join(kept, "created")]
        name = os.path.join(shared, "out.png")
        deadline = time.monotonic() + RACE_SECONDS
        attacker = os.fork()
        if attacker == 0:
            try:
                os.setgroups([])
                os.setgid(nobody.pw_gid)
                os.setuid(nobody.pw_uid)
                i = 0
                while time.monotonic() < deadline:
                    try:
                        os.symlink(targets[i % 2], name)
                        os.unlink(name)
                    except OSError:
                        pass
                    i += 1
            finally:
                os._exit(0)
        picture = np.zeros((4, 4), bool)
        runs = 0
        while time.monotonic() < deadline:
            runs += 1
            try:
                vornix.save_png(picture, name)
            except OSError as e:
                assert "cannot write " + name + ": " in str(e)
                continue
            # Root's own file now holds the name; it goes, so that the race goes on.
            status = os.lstat(name)
            assert stat.S_ISREG(status.st_mode) and status.st_uid == 0
            os.unlink(name)
        _, status = os.waitpid(attacker, 0)
        assert os.waitstatus_to_exitcode(status) == 0
        assert runs > 0
        with open(victim, "rb") as f:
            assert f.read() == b"root's own"
        assert os.listdir(kept) == ["victim"]
        assert not [n for n in os.listdir(shared) if n.startswith(".out.png.")]
    finally:
        shutil.rmtree(root_folder, ignore_errors=True)
