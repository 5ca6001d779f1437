#!/usr/bin/env bash
# Installs what building vornix needs on Debian 12, when something is missing:
# the compiler, CMake, patch (the validator's broken plug-ins are patches), GoogleTest, Google Benchmark, libpng's headers,
# libseccomp's (the validator's sandbox), for the
# packaging checks pkg-config and man (the manual page is read back with man -l),
# clang-format 14 (the version .clang-format is tuned for), for the Python module
# pybind11, Python's headers, numpy, pytest (and pytest-random-order, which shuffles its tests) and mypy (the stubs' check), and for
# vornix.distributed Dask and its distributed scheduler (all for Debian's /usr/bin/python3),
# for pip install . venv, pip and setuptools, PIL (a docs example shows pictures with it),
# for the Lua module Lua 5.4's headers, its interpreter and busted (the module's tests),
# bash-completion (the completion test loads the tools' completion through it), OpenMPI's
# libopenmpi-dev and openmpi-bin (vornix-render-mpi, and mpirun for its tests),
# and any further packages named as arguments (scripts/fuzz.sh asks for clang
# this way).
set -euo pipefail

packages=(g++ cmake make patch libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libseccomp-dev pkg-config clang-format-14
    man-db help2man pybind11-dev python3-dev python3-numpy python3-pytest python3-pytest-random-order mypy python3-dask
    python3-distributed python3-venv python3-pip python3-setuptools python3-pil liblua5.4-dev lua5.4 lua-busted
    bash-completion libopenmpi-dev openmpi-bin "$@")
missing=()
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
