#!/bin/sh
# pip install from a copy of the source tree, as a user installs from a clone: in a fresh venv
# of the interpreter the build tree's module is for (--system-site-packages: its setuptools
# and numpy), pip install --no-build-isolation --no-index builds the package with the
# project's CMake and installs it with its plug-in; from another folder it then imports from
# the venv alone, finds its plug-in there and draws the build tree's picture byte for byte;
# pip uninstall leaves nothing of it.
#
# Usage: tests/pip/run.sh BUILD_DIR WORK_DIR
#   WORK_DIR keeps the copy and its CMake build folder between runs, so that a second run
#   rebuilds only what changed; the venv is made afresh each time.
# Environment: VORNIX_PYTHON, the interpreter (default /usr/bin/python3); VORNIX_JOBS.
set -eu

[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR WORK_DIR" >&2; exit 2; }
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$2"
work=$(cd "$2" && pwd)
python=${VORNIX_PYTHON:-/usr/bin/python3}
step() { echo "== $*"; }
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

step "copy the source tree's files (tracked and new, as a clone of this work has them) to $work/clone"
mkdir -p "$work/clone"
# tar keeps the files' times: what did not change is not rebuilt. Outside a git work tree (an
# unpacked release) every file but the build folders is copied.
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) >"$work/files" ||
        fail "listing the source tree"
    (cd "$source_dir" && tar -c --null -T "$work/files") | tar -x -C "$work/clone" || fail "copying the source tree"
    # A file the tree no longer has goes from the copy too, as a fresh clone would not have it
    # (a renamed source left behind would still be built). Tracked names have no newlines.
    tr '\0' '\n' <"$work/files" | sort >"$work/files.wanted"
    (cd "$work/clone" && find . -type f | sed 's|^\./||' | sort) | comm -23 - "$work/files.wanted" |
        (cd "$work/clone" && xargs -r -d '\n' rm -f --) || fail "removing what the tree no longer has"
else
    (cd "$source_dir" && tar -c --exclude='./build*' .) | tar -x -C "$work/clone" || fail "copying the source tree"
fi

step "a fresh venv of $python"
rm -rf "$work/venv" "$work/elsewhere"
"$python" -m venv --system-site-packages "$work/venv" || fail "$python -m venv"
venv_python=$work/venv/bin/python

step "pip install --no-build-isolation --no-index"
VORNIX_PIP_BUILD_DIR=$work/cmake "$work/venv/bin/pip" install --no-build-isolation --no-index --no-cache-dir \
    "$work/clone" >"$work/pip-install.log" 2>&1 || { tail -n 40 "$work/pip-install.log"; fail "pip install"; }

step "import and draw from another folder, with the venv's package and plug-in alone"
mkdir "$work/elsewhere"
# The build tree's module draws the reference picture.
PYTHONPATH=$build/python "$python" -c '
import sys, numpy, vornix
x = numpy.linspace(0, 1, 7)
sys.stdout.buffer.write(vornix.png_bytes(vornix.render(numpy.array([x, x[::-1] ** 2]).T, (61, 47), kernel="band")))
' >"$work/reference.png" || fail "the build tree's module"
(cd "$work/elsewhere" && env -u PYTHONPATH "$venv_python" - "$work/venv" "$work/reference.png" <<'PYTHON'
import os, sys
import numpy
import vornix
venv, reference = (os.path.realpath(p) for p in sys.argv[1:])
for path in (vornix.__file__, vornix._vornix.__file__, vornix.Host().load().path):
    assert os.path.realpath(path).startswith(venv + os.sep), path
assert os.path.dirname(vornix.Host().load().path) == os.path.dirname(vornix.__file__)
# The interpreter named to users of another one is the venv's (python or python3, one file).
interpreter = vornix._built_for.INTERPRETER
assert interpreter.startswith(venv + os.sep) and os.path.samefile(interpreter, sys.executable), interpreter
x = numpy.linspace(0, 1, 7)
image = vornix.render(numpy.array([x, x[::-1] ** 2]).T, (61, 47), kernel="band")
with open(reference, "rb") as expected:
    assert vornix.png_bytes(image) == expected.read()
PYTHON
) || fail "the installed package"

step "pip uninstall vornix"
site=$("$venv_python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
"$work/venv/bin/pip" uninstall -y vornix >"$work/pip-uninstall.log" 2>&1 ||
    { cat "$work/pip-uninstall.log"; fail "pip uninstall"; }
left=$(cd "$site" && ls -d vornix* 2>/dev/null || true)
[ -z "$left" ] || fail "pip uninstall left $left in $site"
if (cd "$work/elsewhere" && env -u PYTHONPATH "$venv_python" -c 'import vornix' 2>/dev/null); then
    fail "vornix still imports after pip uninstall"
fi
echo "pip: all checks passed"
