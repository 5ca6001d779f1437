// vornix.Host, vornix.Plugin and the callables of the registered functions.
#include <pybind11/stl.h>

#include "bindings.h"
#include "common/call_cells.h"
#include "contract/script.h"
#include "host_objects.h"

namespace vornix::python {
namespace {

using common::kHighestInteger;
using common::kLowestInteger;

// The three handle structs are what Python objects of this module hold. Each owns a shared
// reference instead of the host or plug-in itself, so several Python objects can stand for one
// host or one load, and the last reference to go lets it go.
struct HostHandle {
    HostRef host;
};

// Copying the handle shares the load and does not load the file again; Host.load is where a new
// LoadedPlugin is made.
struct PluginHandle {
    std::shared_ptr<LoadedPlugin> plugin;
};

// One registered function; it keeps its plug-in loaded.
struct FunctionHandle {
    std::shared_ptr<LoadedPlugin> plugin;
    // Position in plugin->functions(), not a name, so two registrations under one name stay
    // distinct functions.
    std::size_t index;
    // The index is not checked here: handles are made only by the Plugin bindings below, from
    // indices within functions(). The reference stays good only while a handle holds the plug-in.
    const vornix::host::Registration &registration() const { return plugin->functions()[index]; }
};

// Words for the type codes in a function's repr. An unlisted code still gets a word, so a function
// that call() cannot serve can be printed all the same.
const char *type_name(zeb_u32 code) {
    switch (code) {
    case ZEB_TYPE_VOID: return "nothing";
    case ZEB_TYPE_INT: return "integer";
    case ZEB_TYPE_FLOAT: return "float";
    case ZEB_TYPE_OBJECT: return "object";
    case ZEB_TYPE_STRING: return "string";
    default: return "unknown";
    }
}

// Two arguments of codes integer and object and no result give "name(integer, object) -> nothing";
// without arguments the brackets stay empty.
std::string signature(const vornix::host::Registration &r) {
    std::string text = r.name + "(";
    for (std::size_t i = 0; i < r.argument_types.size(); ++i)
        text += (i != 0 ? ", " : "") + std::string(type_name(r.argument_types[i]));
    return text + ") -> " + type_name(r.return_type);
}

// Converts one Python argument by the type code registered at position i, which must be below the
// length of argument_types; call() makes sure of that by comparing the counts first. Messages
// count from one, so i = 0 is "argument 1".
_zebargcell argument_cell(const vornix::host::Registration &r, std::size_t i, py::handle value) {
    const std::string which = r.name + ": argument " + std::to_string(i + 1);
    switch (r.argument_types[i]) {
    case ZEB_TYPE_OBJECT:
        // Any host object passes this test; the class that the registration names for the argument
        // is not compared here.
        if (!py::isinstance<HostObject>(value))
            raise(PyExc_TypeError, which + " must be a host object (vornix.PixelArray or vornix.FloatArray), not " +
                                       std::string(py::str(py::type::handle_of(value).attr("__name__"))));
        // The cell is made from the object's own record and takes no Python reference, so the
        // caller must keep the argument alive while the cell is in use.
        return vornix::common::object_cell(value.cast<HostObject &>().object());
    case ZEB_TYPE_INT: {
        // Tests for __index__ and not for int, so numpy integers and bools are taken while floats
        // are refused instead of being cut to a whole number.
        if (!PyIndex_Check(value.ptr()))
            raise(PyExc_TypeError, which + " must be an integer, not " +
                                       std::string(py::str(py::type::handle_of(value).attr("__name__"))));
        auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
        // An __index__ that raises lands here, and its own exception goes on to the caller.
        if (!number) throw py::error_already_set();
        int overflow = 0;
        // For an int beyond long long the result is -1, which lies in the accepted range, so only
        // the overflow flag tells it from a real -1.
        const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
        if (overflow != 0 || n < kLowestInteger || n > kHighestInteger)
            raise(PyExc_OverflowError,
                  common::range_text(which, kLowestInteger, kHighestInteger, std::string(py::str(number))));
        // The cast keeps the low 32 bits: -1 becomes 4294967295, the same cell as that number
        // passed directly. The range thus covers both signed and unsigned readings of the cell.
        return vornix::common::integer_cell(static_cast<zeb_u32>(n));
    }
    // Float and string arguments end here too, although type_name has words for them.
    default:
        raise(PyExc_NotImplementedError,
              which + " has type code " + std::to_string(r.argument_types[i]) + ", which this host cannot pass");
    }
}

// Checks count and result type, converts the arguments, asks for the reason of a refusal, runs the
// plug-in's function and only then raises that reason, if there is one.
py::object call(const FunctionHandle &f, const py::args &arguments) {
    const vornix::host::Registration &r = f.registration();
    // Must come before the cells are built, since argument_cell indexes argument_types without a
    // check of its own.
    if (arguments.size() != r.argument_types.size())
        raise(PyExc_TypeError, common::argument_count_text(r.name, r.argument_types.size(), arguments.size()));
    // Only functions that return nothing get past this line, which is why the result of the call
    // below can be dropped.
    if (r.return_type != ZEB_TYPE_VOID) raise(PyExc_NotImplementedError, common::result_type_text(r));
    std::vector<_zebargcell> cells;
    // Converted from left to right, so the first unfit argument is the one reported, and the
    // plug-in has not been called by then.
    for (std::size_t i = 0; i < arguments.size(); ++i) cells.push_back(argument_cell(r, i, arguments[i]));
    // Worked out before the call, from the arguments as they are before the plug-in can write to
    // them. An empty string means no reason was found.
    const std::string reason = common::refusal(*f.plugin, r, cells);
    // Declared outside the unlocked block, so it is released only after the GIL has been taken
    // back.
    const CallHold held = f.plugin->hold();  // every host the plug-in may reach stays until it returns
    {
        // The arguments stay referenced by `arguments` while the plug-in runs.
        py::gil_scoped_release unlocked;
        r.function(cells.data());
    }
    // The function has run by now even when a reason was found; the reason turns its silence into
    // an exception.
    if (!reason.empty()) raise_refused(r.name, reason);
    return py::none();
}

// With None it looks for the bundled plug-in, otherwise it takes the path given; both ways end in
// a new LoadedPlugin tied to host.
std::shared_ptr<LoadedPlugin> load(const HostRef &host, const py::object &path) {
    std::string file;
    if (path.is_none()) {
        file = common::bundled_plugin_path(
            {"../../" VORNIX_PLUGIN_NAME, VORNIX_PLUGIN_FROM_MODULE_DIR VORNIX_PLUGIN_NAME});
        if (file.empty()) raise(PyExc_OSError, "cannot find " VORNIX_PLUGIN_NAME " beside the vornix module");
    } else {
        file = path_argument(path, "load: path");
    }
    // A std::runtime_error from loading becomes OSError with its message unchanged, as Host.load
    // documents.
    try {
        return std::make_shared<LoadedPlugin>(host, file);
    } catch (const std::runtime_error &e) {
        raise(PyExc_OSError, e.what());
    }
}

}  // namespace

// Turns the host argument of a Python call into a shared reference, which keeps the host alive
// apart from the Python object it came from.
HostRef host_argument(py::handle host) {
    if (host.is_none()) return default_host();
    if (!py::isinstance<HostHandle>(host))
        raise(PyExc_TypeError, "host must be a vornix.Host or None, not " +
                                   std::string(py::str(py::type::handle_of(host).attr("__name__"))));
    return host.cast<HostHandle &>().host;
}

// Gives the path as the bytes the file system takes, from str, bytes or an object with __fspath__;
// what opens the messages, as in "load: path".
std::string path_argument(py::handle path, const char *what) {
    auto name = py::reinterpret_steal<py::object>(PyOS_FSPath(path.ptr()));
    if (!name) {
        // The pending error must go before the type's name is looked up, as Python code should not
        // run with an exception set. An error raised by __fspath__ itself is replaced as well.
        PyErr_Clear();
        raise(PyExc_TypeError, std::string(what) + " must be a str, bytes or os.PathLike, not " +
                                   std::string(py::str(py::type::handle_of(path).attr("__name__"))));
    }
    if (PyUnicode_Check(name.ptr())) {
        // Uses Python's file system encoding, so undecodable bytes that Python carried in a str as
        // surrogates turn back into the original bytes.
        name = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(name.ptr()));
        if (!name) throw py::error_already_set();
    }
    std::string file = py::reinterpret_borrow<py::bytes>(name);
    // The string keeps its full length, NULs included, so they can be found. A C call would stop
    // at the first one: "a\0b" would name the file "a".
    if (file.find('\0') != std::string::npos) raise(PyExc_ValueError, std::string(what) + " holds a NUL byte");
    return file;
}

// Does not take None, so the caller must deal with it first, as render does with default_plugin().
// The reference points into the Python object and is good only while that object lives.
const std::shared_ptr<LoadedPlugin> &plugin_argument(py::handle plugin) {
    if (!py::isinstance<PluginHandle>(plugin))
        raise(PyExc_TypeError, "plugin must be a vornix.Plugin (from vornix.Host().load()) or None, not " +
                                   std::string(py::str(py::type::handle_of(plugin).attr("__name__"))));
    return plugin.cast<PluginHandle &>().plugin;
}

const std::shared_ptr<LoadedPlugin> &default_plugin() {
    static const std::shared_ptr<LoadedPlugin> *plugin = nullptr;  // kept to the end of the process
    // The pointer is set only once load has returned, so after a failed load the next call tries
    // again.
    if (plugin == nullptr) plugin = new std::shared_ptr<LoadedPlugin>(load(default_host(), py::none()));
    return *plugin;
}

// Turns a missing name into RuntimeError. The result refers into plugin, which the caller must
// keep loaded while using it.
const vornix::host::Registration &registered(const LoadedPlugin &plugin, const std::string &name) {
    const vornix::host::Registration *found = common::find_registration(plugin, name);
    if (found == nullptr) raise(PyExc_RuntimeError, common::unregistered_text(plugin, name));
    return *found;
}

// For render, which calls this once it has found a pixel still undrawn; the reason is therefore
// looked for after the call, unlike in call().
void raise_drew_nothing(const LoadedPlugin &plugin, const vornix::host::Registration &function,
                        const std::vector<_zebargcell> &cells, const common::UndrawnPixel &pixel) {
    raise_refused(function.name, common::drew_nothing_reason(plugin, function, cells, pixel));
}

// Handles are returned by value, so reading plugin.host twice gives two Python objects. Equality
// and hash therefore go by the shared host or load beneath, and both objects work as the same dict
// key.
void bind_host(py::module_ &m) {
    py::class_<HostHandle>(m, "Host", R"(A host of the plug-in interface.

It makes host objects (vornix.PixelArray, vornix.FloatArray), loads plug-ins
and calls the functions they register. A plug-in file is loaded once per
process; when several hosts load the same file it consults the one that loaded
it last, which stays alive as long as the file stays loaded.)")
        .def(py::init([] { return HostHandle{std::make_shared<ModuleHost>()}; }))
        .def(
            "load", [](const HostHandle &h, const py::object &path) { return PluginHandle{load(h.host, path)}; },
            py::arg("path") = py::none(), R"(Load a plug-in into this host and return it.

Parameters
----------
path : str, bytes or os.PathLike, optional
    The plug-in file, named as open() takes it; the bundled libvornix.so when None.

Returns
-------
Plugin
    The plug-in, after its ZEB_Init, with the functions it registered.

Raises
------
OSError
    The file does not load or is no plug-in (the message names the fault).)")
        .def_property_readonly(
            "objects", [](const HostHandle &h) { return h.host->outstanding(); },
            "int: objects this host has made and not had back.")
        .def(
            "__eq__", [](const HostHandle &a, const HostHandle &b) { return a.host == b.host; }, py::is_operator())
        .def("__hash__", [](const HostHandle &h) { return std::hash<const void *>{}(h.host.get()); })
        .def("__repr__", [](const HostHandle &h) {
            return "<vornix.Host, " + std::to_string(h.host->outstanding()) + " objects>";
        });

    py::class_<PluginHandle>(m, "Plugin", R"(A loaded plug-in and the functions it registered, in their order.

Made by Host.load. Each registered function is an attribute (plugin.vornix_render),
listed by dir() for tab completion. Two Plugins are equal when they are the same
load of a file.)")
        .def_property_readonly(
            "path", [](const PluginHandle &p) { return p.plugin->path(); }, "str: the file it was loaded from.")
        .def_property_readonly(
            "host", [](const PluginHandle &p) { return HostHandle{p.plugin->host()}; },
            "Host: the host that loaded it.")
        .def_property_readonly(
            "functions",
            [](const PluginHandle &p) {
                py::dict functions;  // keeps registration order
                // When a name was registered twice, the later registration replaces the value but
                // keeps the first one's place in the dict. Attribute lookup below picks the later
                // one too.
                for (std::size_t i = 0; i < p.plugin->functions().size(); ++i)
                    functions[py::str(p.plugin->functions()[i].name)] = FunctionHandle{p.plugin, i};
                return functions;
            },
            "dict of str to Function: the registered functions by name, in their order.")
        .def("__dir__",
             [](const py::object &self) {
                 // The class's own names, and the functions a plug-in registered, for tab completion.
                 py::list names = py::module_::import("builtins").attr("object").attr("__dir__")(self);
                 // The names come from object's __dir__ because calling dir() on self would come
                 // straight back into this method.
                 for (const vornix::host::Registration &f : self.cast<const PluginHandle &>().plugin->functions())
                     names.append(py::str(f.name));
                 // The set drops repeats, such as a name registered twice or one that the class
                 // already has.
                 return py::module_::import("builtins")
                     .attr("sorted")(py::module_::import("builtins").attr("set")(names));
             })
        .def(
            "__eq__", [](const PluginHandle &a, const PluginHandle &b) { return a.plugin == b.plugin; },
            py::is_operator())
        .def("__hash__", [](const PluginHandle &p) { return std::hash<const void *>{}(p.plugin.get()); })
        .def("__getattr__",
             [](const PluginHandle &p, const std::string &name) {
                 // Python asks __getattr__ only after normal lookup fails, so a registered
                 // function named "path" is hidden by the property and is reached through
                 // functions instead.
                 const auto &functions = p.plugin->functions();
                 // Runs from the last registration to the first: with three functions i is 2, 1,
                 // 0, and with none the loop ends at once, before the unsigned i could be used
                 // after wrapping.
                 for (std::size_t i = functions.size(); i-- > 0;)
                     if (functions[i].name == name) return FunctionHandle{p.plugin, i};
                 // It has to be AttributeError, since hasattr() and getattr() with a default rely
                 // on that type.
                 throw py::attribute_error(p.plugin->path() + " registered no function \"" + name + "\"");
             })
        .def("__repr__", [](const PluginHandle &p) {
            return "<vornix.Plugin " + p.plugin->path() + ", " + std::to_string(p.plugin->functions().size()) +
                   " functions>";
        });

    // No constructor is bound, so Python code gets a Function only from a Plugin, which supplies a
    // valid index.
    py::class_<FunctionHandle>(m, "Function", R"(A function a plug-in registered, as a callable.

Two Functions are equal when they are the same registration of the same Plugin.

Arguments are converted by their type codes: an object (3) must be a host
object; an integer (1) passes as the low 32 bits of its cell and must be from
-2147483648 to 4294967295. The call runs with the GIL released. A drawing
function that draws nothing raises vornix.RefusedCall with the reason.)")
        .def("__call__", &call, R"(Call the function with the host's argument cells.

Parameters
----------
*arguments : HostObject or int
    One per argument type code, converted as the class says.

Returns
-------
None
    The drawing functions return nothing; they draw into their first argument.

Raises
------
RefusedCall
    A drawing function would draw nothing; .reason says why.
TypeError
    An argument of another kind, or a wrong number of them.)")
        .def_property_readonly(
            "name", [](const FunctionHandle &f) { return f.registration().name; }, "str: the registered name.")
        .def(
            "__eq__",
            [](const FunctionHandle &a, const FunctionHandle &b) { return a.plugin == b.plugin && a.index == b.index; },
            py::is_operator())
        .def("__hash__", [](const FunctionHandle &f) { return std::hash<const void *>{}(f.plugin.get()) ^ f.index; })
        .def_property_readonly(
            "argument_types",
            [](const FunctionHandle &f) { return py::tuple(py::cast(f.registration().argument_types)); },
            "tuple of int: the argument type codes, 1 integer, 2 float, 3 object, 4 string.")
        .def_property_readonly(
            "argument_classes",
            [](const FunctionHandle &f) { return py::tuple(py::cast(f.registration().argument_classes)); },
            "tuple of str: the class each argument must have; \"\" for any.")
        .def_property_readonly(
            "result_type", [](const FunctionHandle &f) { return f.registration().return_type; },
            "int: the result type code; 0 is nothing.")
        .def_property_readonly(
            "result_class", [](const FunctionHandle &f) { return f.registration().return_class; },
            "str: the class of the result; \"\" for any.")
        .def_property_readonly(
            "last", [](const FunctionHandle &f) { return f.registration().last; },
            "int: the last argument of the registration.")
        .def("__repr__",
             [](const FunctionHandle &f) { return "<vornix.Function " + signature(f.registration()) + ">"; });

    // Wraps what host_argument uses when host is None, so it can be passed on explicitly as host.
    m.def(
        "default_host", [] { return HostHandle{default_host()}; },
        "The host that makes arrays made without host= and runs vornix.render.");
}

}  // namespace vornix::python
