#!/bin/sh
# Installs a build tree into a scratch prefix and uses it as an outside project
# would: find_package(vornix CONFIG) builds and runs main.cpp, the example host
# examples/minimal_host.cpp and objects_only.cpp, and builds the template plug-in
# examples/plugin/ with vornix_add_plugin, calls it (plugin_host.cpp) and passes it
# through the installed vornix-validate; then pkg-config's flags build the same
# programs and plug-in again (and one whose call wrapper is not exported, which
# the validator fails), the installed headers are exactly the
# public list and each compiles alone against the installed include root, and no
# installed text names the build or source tree.
#
# Usage: tests/consumer/run.sh BUILD_DIR [WORK_DIR]
#   WORK_DIR is wiped and kept for inspection; without it a temporary one is used.
# Environment: CXX (compiler, default c++), VORNIX_SANITIZE (the sanitizers the
# build tree was built with, so that the consumer links the same runtime),
# VORNIX_PYTHON (the interpreter the Python package was built for, default python3).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../scratch_prefix.sh"
cxx=${CXX:-c++}
san=""
if [ -n "${VORNIX_SANITIZE:-}" ]; then
    san="-fsanitize=$VORNIX_SANITIZE -fno-omit-frame-pointer"
fi

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install (see $work/install.log)"

# The example host: both pictures' checksums (expected_pictures.py --checksums
# computes them apart from the library), the diagnosis when the map is left
# empty, and an exit status of 1, not a crash, when the plug-in is missing.
check_example() {
    program=$1
    how=$2
    out=$("$program") || fail "the example host built with $how"
    expected="vornix_render: checksum 0x6C82585C
vornix_render_threaded: checksum 0xC49B7BED"
    [ "$out" = "$expected" ] || fail "the example host built with $how printed: $out"
    status=0
    err=$("$program" --without-map 2>&1 >/dev/null) || status=$?
    [ $status -eq 1 ] || fail "the example host without the map exited $status"
    case $err in
    *"vornix_render drew nothing: points: class 20 is not usable as class 20 (class_compat_map[20][20] is 0)"*) ;;
    *) fail "the example host without the map said: $err" ;;
    esac
    status=0
    err=$("$program" "$work/no-such-plugin.so" 2>&1) || status=$?
    [ $status -eq 1 ] || fail "the example host given a missing plug-in exited $status: $err"
    case $err in
    "cannot load $work/no-such-plugin.so: "*) ;;
    *) fail "the example host given a missing plug-in said: $err" ;;
    esac
}

step "find_package(vornix CONFIG): configure, build and run the consumers"
cmake -S "$here" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$san" -DCMAKE_EXE_LINKER_FLAGS="$san" \
    >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the consumer"; }
cmake --build "$work/cmake-build" || fail "building the consumer"
"$work/cmake-build/vornix_consumer" || fail "the consumer built with the CMake package"
check_example "$work/cmake-build/minimal_host" "the CMake package"
"$work/cmake-build/objects_only" || fail "the vornix::objects consumer"

# The validator's verdict on an outside plug-in: exit status, and each group's word.
validate_plugin() {
    plugin=$1
    expected_status=$2
    log=$3
    status=0
    "$prefix/bin/vornix-validate" --cases 50 "$plugin" >"$log" 2>&1 || status=$?
    [ $status -eq "$expected_status" ] || { cat "$log"; fail "vornix-validate $plugin exited $status"; }
}
group_is() {
    grep -qE "^$1 +$2 " "$3" || { cat "$3"; fail "vornix-validate: $1 is not $2 ($3)"; }
}
# A plug-in of its own that carries the object interface: every object group passes,
# and the drawing groups are absent, as it registers neither drawing function.
check_template_verdict() {
    validate_plugin "$1" 0 "$2"
    for group in exports registration table lifecycle forwarding hostile reflection host-refusals; do
        group_is "$group" PASS "$2"
    done
    for group in renderers bands; do group_is "$group" ABSENT "$2"; done
}

if [ -x "$prefix/bin/vornix-validate" ]; then
    step "the template plug-in (examples/plugin/): vornix_add_plugin, loaded, called and validated"
    cmake -S "$source_dir/examples/plugin" -B "$work/plugin-build" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$san" \
        -DCMAKE_MODULE_LINKER_FLAGS="$san" >"$work/plugin-configure.log" 2>&1 ||
        { cat "$work/plugin-configure.log"; fail "configuring the template plug-in"; }
    cmake --build "$work/plugin-build" || fail "building the template plug-in"
    template=$work/plugin-build/libfill.so
    "$work/cmake-build/plugin_host" "$template" || fail "the template plug-in, called from the kit's host"
    check_template_verdict "$template" "$work/validate-template.log"
fi

step "pkg-config: build and run the consumers with its flags"
pc=$(find "$prefix" -name vornix.pc)
[ -n "$pc" ] || fail "no vornix.pc installed"
PKG_CONFIG_PATH=$(dirname "$pc")
export PKG_CONFIG_PATH
cflags=$(pkg-config --cflags vornix) || fail "pkg-config --cflags vornix"
libs=$(pkg-config --libs vornix) || fail "pkg-config --libs vornix"
plugin=$(pkg-config --variable=plugin vornix)
echo "pkg-config --cflags --libs vornix: $(pkg-config --cflags --libs vornix)"
[ -f "$plugin" ] || fail "pkg-config's plugin variable names no file: $plugin"
# shellcheck disable=SC2086  # the flags are word lists
"$cxx" -std=c++20 -Wall -Wextra -Werror $san $cflags -DVORNIX_PLUGIN_FILE="\"$plugin\"" \
    "$here/main.cpp" -o "$work/pkg-config-consumer" $libs || fail "compiling with pkg-config's flags"
"$work/pkg-config-consumer" || fail "the consumer built with pkg-config's flags"
# shellcheck disable=SC2086
"$cxx" -std=c++20 -Wall -Wextra -Werror $san $cflags -DVORNIX_PLUGIN_FILE="\"$plugin\"" \
    "$source_dir/examples/minimal_host.cpp" -o "$work/pkg-config-minimal-host" $libs ||
    fail "compiling the example host with pkg-config's flags"
check_example "$work/pkg-config-minimal-host" "pkg-config's flags"
# Own classes without the kit: --cflags and the object interface code alone.
# shellcheck disable=SC2086
"$cxx" -std=c++20 -Wall -Wextra -Werror $san $cflags "$here/objects_only.cpp" -o "$work/pkg-config-objects-only" \
    -L"$(pkg-config --variable=libdir vornix)" -lvornix_objects || fail "compiling objects_only.cpp"
"$work/pkg-config-objects-only" || fail "the object interface consumer built with pkg-config's flags"
# A plug-in author's file: the chief header alone, with --cflags only.
printf '#include <vornix/contract/interface.h>\nint main() { return sizeof(ZEB_Object) == 0; }\n' >"$work/chief.cpp"
# shellcheck disable=SC2086
"$cxx" -std=c++20 -Wall -Wextra -Werror $cflags -c "$work/chief.cpp" -o "$work/chief.o" ||
    fail "compiling the chief header with pkg-config --cflags alone"
# The package's folders sit under vornix/ only: none of them is on the include path by its own name.
printf '#include <contract/interface.h>\n' >"$work/bare.cpp"
# shellcheck disable=SC2086
if "$cxx" -std=c++20 $cflags -fsyntax-only "$work/bare.cpp" 2>/dev/null; then
    fail "<contract/interface.h> resolves with pkg-config --cflags: the include root is not include/"
fi

if [ -x "$prefix/bin/vornix-validate" ]; then
    step "pkg-config vornix-plugin: the template plug-in again, and one whose call wrapper is not exported"
    pcflags=$(pkg-config --cflags vornix-plugin) || fail "pkg-config --cflags vornix-plugin"
    pclibs=$(pkg-config --libs vornix-plugin) || fail "pkg-config --libs vornix-plugin"
    echo "pkg-config --cflags --libs vornix-plugin: $pcflags $pclibs"
    # shellcheck disable=SC2086
    "$cxx" -std=c++20 -Wall -Wextra -Werror $san $pcflags "$source_dir/examples/plugin/fill.cpp" \
        -o "$work/pkg-config-fill.so" $pclibs || fail "building the template plug-in with pkg-config's flags"
    "$work/cmake-build/plugin_host" "$work/pkg-config-fill.so" || fail "the template plug-in built with pkg-config"
    check_template_verdict "$work/pkg-config-fill.so" "$work/validate-pkg-config.log"
    # The same plug-in with its call wrapper kept local: still registered, but no host finds it by name.
    sed 's/^ZEB_CALL_WRAPPER(fill_pixels)/static void __APIC__fill_pixels(_zebargcell *arguments)/' \
        "$source_dir/examples/plugin/fill.cpp" >"$work/hidden_wrapper.cpp"
    grep -q '^static void __APIC__fill_pixels' "$work/hidden_wrapper.cpp" || fail "the template has no ZEB_CALL_WRAPPER line"
    # shellcheck disable=SC2086
    "$cxx" -std=c++20 -Wall -Wextra -Werror $san $pcflags "$work/hidden_wrapper.cpp" \
        -o "$work/hidden-wrapper.so" $pclibs || fail "building the plug-in with a hidden wrapper"
    validate_plugin "$work/hidden-wrapper.so" 1 "$work/validate-hidden.log"
    group_is registration FAIL "$work/validate-hidden.log"
    grep -q '__APIC__fill_pixels' "$work/validate-hidden.log" || { cat "$work/validate-hidden.log"; fail "the hidden wrapper is not named"; }
fi

step "the installed headers are exactly the public list"
include_root=$prefix/include
[ -f "$include_root/vornix/contract/interface.h" ] || fail "the chief header is not installed"
(cd "$include_root/vornix" && find . -type f | sed 's|^\./||' | sort) >"$work/installed-headers.txt"
sort "$build/public_headers.txt" | grep . >"$work/listed-headers.txt"
if ! diff -u "$work/listed-headers.txt" "$work/installed-headers.txt"; then
    fail "the installed headers (+) differ from the public list (-) in $build/public_headers.txt"
fi

step "every installed header compiles alone, without a warning of -Wall -Wextra -Wshadow -Wpedantic"
headers=$(grep '\.h$' "$work/installed-headers.txt")
bad=0
for header in $headers; do
    printf '#include <vornix/%s>\n#include <vornix/%s>\n' "$header" "$header" >"$work/unit.cpp"
    if ! "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Wshadow -Wpedantic -Werror -I"$include_root" "$work/unit.cpp"; then
        echo "not self-contained: $header" >&2
        bad=1
    fi
done
[ $bad -eq 0 ] || fail "installed headers that do not compile alone"
echo "$(echo "$headers" | wc -w) headers"

step "no installed text refers to the build or source tree"
if grep -rlF -e "$build" -e "$source_dir" "$prefix/include" "$prefix"/lib*/cmake "$(dirname "$pc")"; then
    fail "installed files above name $build or $source_dir"
fi

if [ -x "$prefix/bin/vornix-render" ]; then
    step "the installed tool finds the installed plug-in"
    "$prefix/bin/vornix-render" --size 8x8 --random 3 -o "$work/tool.png" || fail "the installed vornix-render"
    [ -s "$work/tool.png" ] || fail "the installed vornix-render wrote no picture"
fi

package=$(find "$prefix" -path '*/python*/vornix/__init__.py' | head -n 1)
if [ -n "$package" ]; then
    python=${VORNIX_PYTHON:-python3}
    site=$(dirname "$(dirname "$package")")
    step "the installed Python package imports from its prefix and draws with the installed plug-in"
    for shipped in py.typed _vornix.pyi; do
        [ -f "$site/vornix/$shipped" ] || fail "the installed Python package has no $shipped"
    done
    (cd "$work" && PYTHONPATH=$site "$python" - "$prefix" <<'PYTHON'
import os, sys
import vornix
prefix = os.path.realpath(sys.argv[1])
assert os.path.realpath(vornix.__file__).startswith(prefix + os.sep), vornix.__file__
assert os.path.realpath(vornix._vornix.__file__).startswith(prefix + os.sep), vornix._vornix.__file__
plugin = vornix.Host().load()
assert os.path.realpath(plugin.path).startswith(prefix + os.sep), plugin.path
image = vornix.render([[0.0, 0.0], [1.0, 0.1], [0.15, 1.0], [0.95, 0.9]], size=(8, 8))
assert image.any() and not image.all()
vornix.save_png(image, "python.png")
PYTHON
    ) || fail "the installed Python package"
    [ -s "$work/python.png" ] || fail "the installed Python package wrote no picture"

    # A user's script type-checks strictly against the shipped stubs, and a wrong use is caught.
    if "$python" -c 'import mypy' 2>/dev/null; then
        step "mypy --strict on a user script, against the installed package's types"
        cat >"$work/typed_user.py" <<'PYTHON'
import io

import numpy as np
import numpy.typing as npt

import vornix

points: npt.NDArray[np.float32] = np.zeros((4, 2), dtype=np.float32)
picture = vornix.render(points, size=(8, 8), kernel="band", threads=2)
white: npt.NDArray[np.bool_] = vornix.render(points)
raw: npt.NDArray[np.uint32] = vornix.render(points, raw=True)
either = vornix.render(points, raw=len(points) > 2)
pixels: npt.NDArray[np.uint32] = vornix.PixelArray(8, 8).numpy()
plugin: vornix.Plugin = vornix.Host().load()
names: list[str] = list(plugin.functions)
vornix.save_png(picture, "typed.png")
vornix.save_png(raw, io.BytesIO(), level=9)
png: bytes = vornix.png_bytes(white)
version: str = vornix.__version__
PYTHON
        # The Dask front end's array, as far as dask types it (an Array of no dtype).
        if "$python" -c 'import dask.array, distributed' 2>/dev/null; then
            cat >>"$work/typed_user.py" <<'PYTHON'
from dask.array.core import Array
import vornix.distributed
lazy: Array = vornix.distributed.render(points, (8, 8))
PYTHON
        fi
        (cd "$work" && MYPYPATH='' PYTHONPATH=$site "$python" -m mypy --strict --no-incremental \
            --cache-dir=/dev/null typed_user.py) || fail "mypy --strict on a script using the installed package"
        printf 'import vornix\nvornix.render([[0.0, 0.0]], sise=(8, 8))\n' >"$work/typo_user.py"
        if (cd "$work" && PYTHONPATH=$site "$python" -m mypy --strict --no-incremental --cache-dir=/dev/null \
            typo_user.py >"$work/typo.log"); then
            fail "mypy --strict accepted render(sise=...)"
        fi
        # render is overloaded on raw, so mypy says no variant matches (the same call with size= is typed above).
        grep -q 'No overload variant of "render" matches argument types "List\[List\[float\]\]", "Tuple\[int, int\]"' \
            "$work/typo.log" || fail "mypy on render(sise=...) said: $(cat "$work/typo.log")"
        # The picture's type follows raw: booleans are not pixels, nor pixels booleans.
        cat >"$work/mixed_user.py" <<'PYTHON'
import numpy as np
import numpy.typing as npt
import vornix
pixels: npt.NDArray[np.uint32] = vornix.render([[0.0, 0.0]])
white: npt.NDArray[np.bool_] = vornix.render([[0.0, 0.0]], raw=True)
PYTHON
        if (cd "$work" && PYTHONPATH=$site "$python" -m mypy --strict --no-incremental --cache-dir=/dev/null \
            mixed_user.py >"$work/mixed.log"); then
            fail "mypy --strict took render()'s booleans for pixels"
        fi
        [ "$(grep -c 'Incompatible types in assignment' "$work/mixed.log")" -eq 2 ] ||
            fail "mypy on mixed-up picture types said: $(cat "$work/mixed.log")"
    fi
fi

echo "consumer: all checks passed"
