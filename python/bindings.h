// What the binding sources share: the parts of the module each one adds, and the
// conversions and errors they have in common. Everything here runs with the GIL
// held unless it says otherwise.
#ifndef VORNIX_PYTHON_BINDINGS_H
#define VORNIX_PYTHON_BINDINGS_H

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "common/render_request.h"
#include "host_objects.h"

namespace vornix::python {

namespace py = pybind11;

void bind_host(py::module_ &module);    // Host, Plugin, Function, default_host
void bind_arrays(py::module_ &module);  // HostObject, PixelArray, FloatArray
void bind_render(py::module_ &module);  // render, save_png
void bind_errors(py::module_ &module);  // RefusedCall
void bind_chunks(py::module_ &module);  // what vornix.distributed's tasks call

// Raises a Python exception of type with message (a C++ throw pybind11 passes on).
[[noreturn]] void raise(PyObject *type, const std::string &message);
// Raises vornix.RefusedCall: function drew nothing, for reason (the kit's line).
[[noreturn]] void raise_refused(const std::string &function, const std::string &reason);

// A whole number from 0 to 2^32 - 1 named what: TypeError for a non-integer,
// ValueError outside the range.
zeb_u32 to_u32(py::handle value, const char *what);
// The same from low to high.
zeb_u32 in_range(py::handle value, const char *what, zeb_u32 low, zeb_u32 high);

// Whether numpy can make an array of value: a buffer, an object with __array__ or the array
// interface, or a sequence other than str and bytes.
bool is_array_like(py::handle value);

// A file name from a str, bytes or os.PathLike, as open() takes it (os.fsencode):
// TypeError for anything else, ValueError when it holds a NUL. what names it.
std::string path_argument(py::handle path, const char *what);

// The plug-in a `plugin=` argument names: a vornix.Plugin (TypeError otherwise).
const std::shared_ptr<LoadedPlugin> &plugin_argument(py::handle plugin);

// The host a `host=` argument names: a vornix.Host, or the default host for None.
HostRef host_argument(py::handle host);

// The bundled plug-in loaded in the default host, loaded on first use.
const std::shared_ptr<LoadedPlugin> &default_plugin();

// The registration of name in plugin; RuntimeError when it registered none.
const vornix::host::Registration &registered(const LoadedPlugin &plugin, const std::string &name);

// Raises vornix.RefusedCall for a call of function with cells that left pixel undrawn: the
// kit's reason, or the pixel where the kit sees none.
[[noreturn]] void raise_drew_nothing(const LoadedPlugin &plugin, const vornix::host::Registration &function,
                                     const std::vector<_zebargcell> &cells, const common::UndrawnPixel &pixel);

}  // namespace vornix::python

#endif
