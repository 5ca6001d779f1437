"""The Python package for pip: `pip install --no-build-isolation .` from a clone.

setuptools copies the pure-Python files of python/vornix/; the compiled part is built by the
project's CMake for the interpreter that runs pip, and its staged package (the extension
and the interpreter it names, vornix/_built_for.py) is copied with the plug-in beside it.

Environment: VORNIX_PIP_BUILD_DIR, a CMake build folder to configure and build in (kept, so
that a second install rebuilds only what changed); by default a folder of setuptools' own.
VORNIX_JOBS, the parallel build jobs (default: the processors).
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


def project_version():
    """The version of the CMake project, where it is stated once."""
    match = re.search(r"^project\(vornix VERSION (\S+)", (SOURCE / "CMakeLists.txt").read_text(), re.MULTILINE)
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(os.environ.get("VORNIX_PIP_BUILD_DIR") or pathlib.Path(self.build_temp) / "cmake")
        build = build.resolve()
        jobs = os.environ.get("VORNIX_JOBS") or str(len(os.sched_getaffinity(0)))
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                        "-DVORNIX_BUILD_TESTS=OFF", "-DVORNIX_BUILD_BENCH=OFF", "-DVORNIX_PYTHON=" + sys.executable,
                        "-DVORNIX_PYTHON_PLUGIN_BESIDE=ON"], check=True)
        subprocess.run(["cmake", "--build", str(build), "--parallel", jobs, "--target", "vornix_python", "vornix"],
                       check=True)
        package = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        package.mkdir(parents=True, exist_ok=True)
        staged = build / "python" / "vornix"
        for built in [staged / pathlib.Path(self.get_ext_filename("_vornix")).name, staged / "_built_for.py",
                      build / "libvornix.so"]:
            shutil.copy2(built, package / built.name)


# setuptools' own files go under build/ (ignored by git), not into the source folders.
(SOURCE / "build" / "pip").mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    packages=["vornix"],
    package_dir={"vornix": "python/vornix"},
    package_data={"vornix": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("vornix._vornix", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build/pip"}, "egg_info": {"egg_base": "build/pip"}},
    zip_safe=False,
)
