# The shared start of the tests that install a build tree into a scratch prefix
# (tests/consumer/run.sh, tests/package/run.sh). Sourced by them with their own
# arguments, BUILD_DIR [WORK_DIR]: sets build, source_dir, work and prefix, and
# defines step and fail. WORK_DIR is wiped and kept for inspection; without it a
# temporary one is used and removed at exit.
if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [WORK_DIR]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ $# -ge 2 ]; then
    work=$2
    rm -rf "$work"
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
prefix=$work/prefix

step() { echo "== $*"; }
fail() {
    echo "FAILED: $*" >&2
    exit 1
}
