# Decides whether the Python module under python/ is built, and for which
# interpreter: VORNIX_PYTHON (Debian's /usr/bin/python3 by default), with its
# headers, pybind11 and numpy. The interpreter is not sanitized, so a sanitized
# module needs the sanitizer's runtime preloaded: AddressSanitizer builds make the
# module for the one test that runs that way (VORNIX_PYTHON_SANITIZED, not
# installed), other sanitizer builds leave it out.
#
# Sets VORNIX_PYTHON_INSTALL_DIR, the module's directory relative to the install
# prefix: the interpreter's own layout, lib/pythonX.Y/dist-packages on Debian
# (searched by default for /usr/local and /usr) and lib/pythonX.Y/site-packages
# elsewhere.
set(VORNIX_PYTHON_MODULE OFF)
set(VORNIX_PYTHON_SANITIZED OFF)
if(NOT VORNIX_BUILD_PYTHON)
  return()
endif()
if(VORNIX_SCRIPT_LEFT_OUT)
  message(STATUS "Python module: left out of builds with ${VORNIX_SANITIZE} sanitizers")
  return()
endif()
set(VORNIX_PYTHON_SANITIZED ${VORNIX_SCRIPT_SANITIZED})
if(VORNIX_PYTHON)
  set(Python_EXECUTABLE ${VORNIX_PYTHON})
endif()
find_package(Python 3 COMPONENTS Interpreter Development.Module OPTIONAL_COMPONENTS Development.Embed)
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 CONFIG QUIET)
if(NOT Python_FOUND OR NOT pybind11_FOUND)
  message(STATUS "Python module: skipped (needs pybind11-dev and python3-dev for ${VORNIX_PYTHON})")
  return()
endif()
execute_process(COMMAND ${Python_EXECUTABLE} -c "import numpy"
  RESULT_VARIABLE VORNIX_NUMPY_MISSING OUTPUT_QUIET ERROR_QUIET)
if(VORNIX_NUMPY_MISSING)
  message(STATUS "Python module: skipped (${Python_EXECUTABLE} has no numpy; install python3-numpy)")
  return()
endif()
execute_process(COMMAND ${Python_EXECUTABLE} -c "import pytest"
  RESULT_VARIABLE VORNIX_PYTEST_MISSING OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${Python_EXECUTABLE} -c
  "import sysconfig; print('lib/python%s/%s' % (sysconfig.get_python_version(), 'dist-packages' if 'deb_system' in sysconfig.get_scheme_names() else 'site-packages'))"
  OUTPUT_VARIABLE VORNIX_PYTHON_LAYOUT OUTPUT_STRIP_TRAILING_WHITESPACE)
set(VORNIX_PYTHON_INSTALL_DIR "${VORNIX_PYTHON_LAYOUT}" CACHE STRING
  "Where cmake --install puts the Python module, relative to the prefix")
set(VORNIX_PYTHON_MODULE ON)
message(STATUS "Python module: for ${Python_EXECUTABLE}, installed to <prefix>/${VORNIX_PYTHON_INSTALL_DIR}")
