#!/bin/sh
# Installs a build tree as a packager does, with cmake --install --strip, and
# checks what the package then holds beyond the programs and headers (which
# tests/consumer/ uses): the licence, changelog, README, guides and examples
# under share/doc/vornix/, the manual page under share/man/man1/, showing every
# option of the installed tool's --help, stripped programs, and no installed file, text or binary,
# naming the build or source tree.
#
# Usage: tests/package/run.sh BUILD_DIR [WORK_DIR]
#   WORK_DIR is wiped and kept for inspection; without it a temporary one is used.
# Environment: VORNIX_SANITIZE, the sanitizers the build tree was built with.
set -eu

. "$(dirname "$0")/../scratch_prefix.sh"

step "cmake --install --strip into $prefix"
cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install --strip"; }

step "licence, changelog, README, guides and examples"
for file in LICENSE CHANGELOG.md README.md docs/host-guide.md docs/plugin-guide.md docs/python.md docs/lua.md docs/architecture.md docs/beyond-one-machine.md $(cd "$source_dir" && find examples -type f | sort); do
    cmp "$source_dir/$file" "$prefix/share/doc/vornix/$file" || fail "share/doc/vornix/$file is not the source's $file"
done

step "the manual page shows every option that --help shows"
page=$prefix/share/man/man1/vornix-render.1
tool=$prefix/bin/vornix-render
[ -f "$page" ] || fail "no share/man/man1/vornix-render.1"
command -v man >/dev/null || fail "man is not installed (Debian package man-db; scripts/setup.sh installs it)"
"$tool" --help >"$work/help.txt" || fail "$tool --help"
# Option names as --help writes them: a dash or two and a letter, not inside a
# word (so "plug-in" is not one and a bare "-" for standard output is not either).
grep -oE '(^|[^A-Za-z0-9_-])--?[A-Za-z][A-Za-z0-9-]*' "$work/help.txt" | sed 's/^[^-]*//' | sort -u \
    >"$work/options.txt"
[ -s "$work/options.txt" ] || fail "found no option in --help"
for locale in C C.UTF-8; do
    # Wide, so that no line break falls inside an option; backspaced bold and underline removed.
    LC_ALL=$locale MANWIDTH=200 man -l "$page" 2>"$work/man.err" | sed 's/.\x08//g' >"$work/man.txt"
    [ -s "$work/man.err" ] && { cat "$work/man.err"; fail "man -l $page reports problems ($locale)"; }
    missing=""
    while read -r option; do
        grep -qE -- "(^|[^A-Za-z0-9_-])$option([^A-Za-z0-9_-]|\$)" "$work/man.txt" || missing="$missing $option"
    done <"$work/options.txt"
    [ -z "$missing" ] || fail "man -l $page ($locale) does not show:$missing"
done
echo "$(wc -l <"$work/options.txt") options: $(tr '\n' ' ' <"$work/options.txt")"

step "the CMake package takes consumers of its own minor version only"
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$prefix"/lib*/cmake/vornix/vornixConfigVersion.cmake)
major_minor=${version%.*}
minor=${major_minor#*.}
for asked in "$major_minor" "${major_minor%.*}.$((minor - 1))" "${major_minor%.*}.$((minor + 1))"; do
    mkdir -p "$work/asks-$asked"
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(asks CXX)\nfind_package(vornix %s CONFIG REQUIRED)\n' \
        "$asked" >"$work/asks-$asked/CMakeLists.txt"
    found=yes
    cmake -S "$work/asks-$asked" -B "$work/asks-$asked/build" -DCMAKE_PREFIX_PATH="$prefix" \
        >"$work/asks-$asked/log" 2>&1 || found=no
    want=no
    [ "$asked" = "$major_minor" ] && want=yes
    [ $found = $want ] || fail "find_package(vornix $asked) against version $version: found $found"
done
echo "version $version: $major_minor accepted, the minor versions beside it refused"

lua_module=$prefix/lib/lua/5.4/vornix.so
# A sanitized module is built for the tests alone, and not installed.
if [ -f "$build/lua/vornix.so" ] && [ -z "${VORNIX_SANITIZE:-}" ]; then
    step "the Lua module, installed in lib/lua/5.4/, draws with the installed plug-in"
    [ -f "$lua_module" ] || fail "no lib/lua/5.4/vornix.so"
    command -v lua5.4 >/dev/null || fail "lua5.4 is not installed (Debian package lua5.4; scripts/setup.sh installs it)"
    # As a user runs it, from a folder of its own, with the prefix's folder on LUA_CPATH.
    mkdir -p "$work/lua"
    (cd "$work/lua" && LUA_CPATH="$prefix/lib/lua/5.4/?.so" lua5.4 -e \
        'local v = require "vornix"; v.save_png(v.render({{0.5, 0.5}}), "f.png"); print(v.Host():load().path)') \
        >"$work/lua/plugin.txt" 2>&1 || { cat "$work/lua/plugin.txt"; fail "the installed Lua module"; }
    loaded=$(cat "$work/lua/plugin.txt")
    [ "$(cd "$(dirname "$loaded")" && pwd -P)/$(basename "$loaded")" = "$(cd "$prefix"/lib* && pwd -P)/libvornix.so" ] ||
        fail "the installed Lua module loaded $loaded, not the prefix's plug-in"
    printf '0.5 0.5\n' >"$work/lua/points.txt"
    "$tool" --points="$work/lua/points.txt" -q -o "$work/lua/tool.png" || fail "$tool"
    cmp "$work/lua/f.png" "$work/lua/tool.png" || fail "the Lua module's f.png is not the tool's picture"
    echo "lua5.4 -e '... v.save_png(v.render({{0.5, 0.5}}), \"f.png\")' wrote the tool's picture with $loaded"
fi

step "installed programs are stripped"
for binary in "$tool" "$prefix"/lib*/libvornix.so $( [ -f "$lua_module" ] && echo "$lua_module"); do
    if readelf -S "$binary" | grep -qE '\.(debug_info|symtab) '; then
        fail "$binary keeps debug information or a symbol table"
    fi
done

if [ -z "${VORNIX_SANITIZE:-}" ]; then
    step "no installed file names the build or source tree"
    if grep -rlaF -e "$build" -e "$source_dir" "$prefix"; then
        fail "installed files above name $build or $source_dir"
    fi
else
    # The sanitizers keep the source paths of their reports' locations, which
    # -ffile-prefix-map does not reach; such a build is no package.
    step "no installed text names the build or source tree (a $VORNIX_SANITIZE build: binaries left out)"
    if grep -rlIF -e "$build" -e "$source_dir" "$prefix"; then
        fail "installed files above name $build or $source_dir"
    fi
fi

echo "package: all checks passed"
