// The vornix module: a host of the plug-in interface for Python.
#include "bindings.h"

namespace vornix::python {
namespace {

PyObject *refused_call = nullptr;  // vornix.RefusedCall, owned by the module

}  // namespace

// PyErr_SetString leaves the exception pending in the interpreter, and error_already_set then
// takes it over as it is constructed, so the two steps must stay in this order.
void raise(PyObject *type, const std::string &message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

void raise_refused(const std::string &function, const std::string &reason) {
    // Calls the class to get an instance first, because the function and reason attributes need an
    // object to sit on. This relies on bind_errors having filled refused_call.
    py::object error = py::reinterpret_borrow<py::object>(refused_call)(common::drew_nothing_text(function, reason));
    error.attr("function") = function;
    error.attr("reason") = reason;
    PyErr_SetObject(refused_call, error.ptr());
    throw py::error_already_set();
}

void bind_errors(py::module_ &m) {
    refused_call = PyErr_NewExceptionWithDoc(
        "vornix.RefusedCall",
        "A drawing function drew nothing. .function names it and .reason says which check refused the call.",
        PyExc_RuntimeError, nullptr);
    if (refused_call == nullptr) throw py::error_already_set();
    // The module gets a reference of its own. The one from creation stays with refused_call, so
    // raise_refused still works if Python code deletes the attribute.
    m.add_object("RefusedCall", py::reinterpret_borrow<py::object>(refused_call));
}

}  // namespace vornix::python

PYBIND11_MODULE(_vornix, m) {
    m.doc() = "The compiled part of the vornix package; import vornix instead.";
    m.attr("__version__") = VORNIX_VERSION;
    vornix::python::bind_errors(m);
    vornix::python::bind_arrays(m);
    vornix::python::bind_host(m);
    vornix::python::bind_render(m);
    vornix::python::bind_chunks(m);
}
