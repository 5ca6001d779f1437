// vornix.HostObject, vornix.PixelArray and vornix.FloatArray. Their numpy views
// share the host arrays' storage: nothing is copied either way.
#include <pybind11/numpy.h>

#include <cstring>

#include "bindings.h"
#include "host_objects.h"

namespace vornix::python {
namespace {

using namespace py::literals;

// Gives the bare name of the value's Python type, such as ndarray or list, for error messages; the
// module is left out.
std::string type_of(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// Writes a shape the way Python prints a tuple: one dimension keeps its trailing comma, as in
// (3,), two give (4, 3), and a zero-dimensional buffer gives ().
std::string shape_text(const Py_buffer &view) {
    std::string text = "(";
    for (int i = 0; i < view.ndim; ++i) text += (i != 0 ? ", " : "") + std::to_string(view.shape[i]);
    return text + (view.ndim == 1 ? ",)" : ")");
}

// Releases a buffer view unless it was handed over.
struct ViewGuard {
    // Null once ownership has passed on. The guard keeps a pointer, so the Py_buffer must be
    // declared before it and outlive it.
    Py_buffer *view;
    ~ViewGuard() {
        if (view != nullptr) PyBuffer_Release(view);
    }
};

// Native single precision: "f", optionally marked native or little-endian (this
// is a little-endian machine).
bool is_float32(const Py_buffer &view) {
    // In the buffer protocol a null format stands for unsigned bytes, "B", so such a buffer fails
    // the test below.
    const char *format = view.format != nullptr ? view.format : "B";
    // At most one order mark is skipped, so "f", "@f", "=f" and "<f" pass, while ">f" keeps its
    // mark and is refused.
    if (*format == '@' || *format == '=' || *format == '<') ++format;
    return std::strcmp(format, "f") == 0 && view.itemsize == sizeof(zeb_f32);
}

// The floats a FloatArray is made over: source's own buffer when it lends writable,
// C-contiguous float32 values (shared, not copied), otherwise a fresh float32 copy of source in
// C order, whatever its dtype, layout and strides. Writable, since a plug-in may write through
// any object it is given, and read-only memory would make that a crash.
py::object float32_values(const py::object &source) {
    Py_buffer view;
    // The request accepts read-only and strided memory, so that such a source can be examined here
    // and then copied rather than fail at once. Writability is tested separately below.
    if (PyObject_GetBuffer(source.ptr(), &view, PyBUF_RECORDS_RO) == 0) {
        const bool shared = is_float32(view) && PyBuffer_IsContiguous(&view, 'C') != 0 && view.readonly == 0;
        // This view serves only the test, so it goes back before either outcome. float_array
        // requests its own view of whatever object is returned.
        PyBuffer_Release(&view);
        if (shared) return source;
    } else {
        // A source without a usable buffer, such as a list, is no failure here. The pending Python
        // error must be cleared before numpy is called.
        PyErr_Clear();
    }
    // Looked up once and kept for the life of the process. The object is allocated and not
    // deleted, so no destructor drops a Python reference after the interpreter has shut down.
    static py::object *to_array = new py::object(py::module_::import("numpy").attr("array"));
    return (*to_array)(source, py::dtype::of<float>(), "order"_a = "C");
}

// Builds a FloatArray in steps: reject what is not array-like, settle on float32 storage, take a
// writable view of it, check shape and size, then hand the view to the new object. The copy made
// for other sources keeps their shape, so the shape errors speak of what the caller passed.
std::unique_ptr<FloatArrayObject> float_array(const py::object &source, const py::object &host) {
    if (!is_array_like(source))
        raise(PyExc_TypeError,
              "FloatArray needs an array-like of numbers of shape (n, 2) or (2n,), not " + type_of(source));
    const py::object values = float32_values(source);
    Py_buffer view;
    // PyBUF_RECORDS asks for writable memory with format and strides. Both results of
    // float32_values can meet that: a lender already found writable, or a fresh numpy array.
    if (PyObject_GetBuffer(values.ptr(), &view, PyBUF_RECORDS) != 0) throw py::error_already_set();
    // From here on each error path, including an exception while the object is being made, gives
    // the view back through this guard.
    ViewGuard guard{&view};
    const bool pairs = view.ndim == 2 && view.shape[1] == 2;
    // An even count is enough, so an empty one-dimensional source of shape (0,) passes as zero
    // points, while (3,) is refused.
    const bool flat = view.ndim == 1 && view.shape[0] % 2 == 0;
    if (!pairs && !flat) raise(PyExc_ValueError, "FloatArray needs shape (n, 2) or (2n,), not " + shape_text(view));
    // view.len counts bytes, so it is divided by the four bytes of a float before being compared
    // with the largest 32-bit count.
    if (view.len / static_cast<Py_ssize_t>(sizeof(zeb_f32)) > 0xFFFFFFFF)
        raise(PyExc_ValueError, "FloatArray holds at most 4294967295 floats");
    // The guard is disarmed only after this line succeeds. Clearing it earlier would leak the view
    // if the host argument were refused.
    auto array = std::make_unique<FloatArrayObject>(host_argument(host), view);
    guard.view = nullptr;  // the array holds the view now
    return array;
}

// A position of a pixel, (row, column), as numpy indexes it.
std::size_t pixel_index(const vornix::host::PixelArray &a, std::pair<long long, long long> at) {
    // Negative positions count from the end, once: with height 4, row -1 becomes 3, while -5
    // becomes -1 and fails the range test.
    if (at.first < 0) at.first += a.height;
    if (at.second < 0) at.second += a.width;
    if (at.first < 0 || at.first >= a.height || at.second < 0 || at.second >= a.width)
        throw py::index_error("pixel (row, column) outside the " + std::to_string(a.height) + " x " +
                              std::to_string(a.width) + " array");
    // The row is widened before the multiplication, so the product is not formed in 32 bits. In an
    // array 10 pixels wide, (3, 2) gives 3 * 10 + 2 = 32.
    return static_cast<std::size_t>(at.first) * a.width + static_cast<std::size_t>(at.second);
}

// An empty array has no storage; numpy and the buffer protocol need some address for its
// zero elements.
template <typename T>
T *storage_or_empty(void *storage) {
    // One element per type, shared by every empty array. It lends an address and holds no data, as
    // a view with zero elements reads and writes nothing through it.
    static T nothing = 0;
    return storage != nullptr ? static_cast<T *>(storage) : &nothing;
}

// The (height, width) uint32 view of a PixelArray's pixels: the buffer it lends.
py::buffer_info pixel_buffer(const PixelArrayObject &o) {
    vornix::host::PixelArray &a = o.array();
    // Rows lie one after another without padding: at width 640 the strides are 2560 bytes to the
    // next row and 4 to the next pixel.
    return py::buffer_info(storage_or_empty<zeb_u32>(a.zebArrayGetPointer()),
                           {py::ssize_t{a.height}, py::ssize_t{a.width}},
                           {py::ssize_t(a.width * sizeof(zeb_u32)), py::ssize_t{sizeof(zeb_u32)}});
}

py::buffer_info float_buffer(const FloatArrayObject &o) {
    const std::vector<Py_ssize_t> shape = o.shape();
    // Every stride starts as one float, which is right for the flat shape. For (n, 2) the first
    // becomes a whole pair, giving strides of 8 and 4 bytes.
    std::vector<py::ssize_t> strides(shape.size(), sizeof(zeb_f32));
    if (shape.size() == 2) strides[0] = 2 * sizeof(zeb_f32);
    return py::buffer_info(storage_or_empty<zeb_f32>(o.array().zebArrayGetPointer()),
                           std::vector<py::ssize_t>(shape.begin(), shape.end()), strides);
}

// __array__(dtype=None, copy=None), as numpy asks: the view itself, or a converted copy.
py::object as_array(const py::object &self, const py::object &dtype, const py::object &copy) {
    py::object view = self.attr("numpy")();
    // With copy=False, a dtype other than the view's is refused, since converting, say, float32 to
    // float64 needs new storage.
    if (!copy.is_none() && !py::bool_(copy) && !dtype.is_none() &&
        !py::dtype::from_args(view.attr("dtype")).equal(py::dtype::from_args(dtype)))
        raise(PyExc_ValueError, "cannot convert without a copy to dtype " + std::string(py::str(dtype)));
    if (dtype.is_none() && (copy.is_none() || !py::bool_(copy))) return view;
    return view.attr("astype")(dtype.is_none() ? view.attr("dtype") : dtype, "copy"_a = true);
}

std::size_t float_index(const BufferFloatArray &a, long long i) {
    // Index -1 means the last float. In an empty array it stays -1, so each index there raises
    // IndexError.
    if (i < 0) i += a.used;
    if (i < 0 || i >= a.used) throw py::index_error("float index outside the array of " + std::to_string(a.used));
    return static_cast<std::size_t>(i);
}

}  // namespace

bool is_array_like(py::handle value) {
    // Text and bytes are turned away first, because both are Python sequences and bytes also lends
    // a buffer, so the tests below would accept them.
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) return false;
    return PyObject_CheckBuffer(value.ptr()) != 0 || py::hasattr(value, "__array__") ||
           py::hasattr(value, "__array_interface__") || py::isinstance<py::sequence>(value);
}

// Converts a Python integer to a value in [low, high], both ends included. A wrong type raises
// TypeError and a value outside the range ValueError, with what naming the argument in the
// message.
zeb_u32 in_range(py::handle value, const char *what, zeb_u32 low, zeb_u32 high) {
    // Anything with __index__ counts as an integer, numpy's integer scalars included; a float is
    // refused rather than rounded down.
    if (!PyIndex_Check(value.ptr()))
        raise(PyExc_TypeError, std::string(what) + " must be an integer, not " + type_of(value));
    auto number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // A number too large for long long, such as 2**70, sets overflow without raising. The bounds
    // are compared in 64 signed bits, so -1 is below a low of 0 instead of wrapping to a large
    // value.
    if (overflow != 0 || n < low || n > high)
        raise(PyExc_ValueError, common::range_text(what, low, high, std::string(py::str(number))));
    return static_cast<zeb_u32>(n);
}

zeb_u32 to_u32(py::handle value, const char *what) { return in_range(value, what, 0, 0xFFFFFFFFu); }

void bind_arrays(py::module_ &m) {
    // HostObject is registered first because pybind11 must know a base class before the classes
    // derived from it below.
    py::class_<HostObject>(m, "HostObject", "An object a vornix.Host made; the kind plug-in functions take.")
        .def_property_readonly(
            "class_id", [](const HostObject &o) { return o.object()->class_id; }, "int: its class in the host's map.");

    py::class_<PixelArrayObject, HostObject>(m, "PixelArray", py::buffer_protocol(),
                                             R"(width x height 32-bit pixels made by a host.

Parameters
----------
width, height : int
    The size in pixels, at most 4294967295 pixels in all.
host : Host, optional
    The host that makes it; the default host when None.

Notes
-----
It is a (height, width) uint32 array to numpy, sharing the storage: numpy.asarray(a),
a.numpy(), memoryview(a) and render(out=a) all see the same pixels. len() is the
height and iteration gives the rows, as for that view. a[row, column] reads and
writes one pixel.)")
        .def_buffer(&pixel_buffer)
        .def(py::init([](const py::object &width, const py::object &height, const py::object &host) {
                 const zeb_u32 w = to_u32(width, "width"), h = to_u32(height, "height");
                 // Multiplied in 64 bits, since 65536 x 65536 would wrap to 0 in 32 bits and slip
                 // past the limit. 65535 x 65537 is exactly 4294967295 and is accepted.
                 if (zeb_u64{w} * h > 0xFFFFFFFFu)
                     raise(PyExc_ValueError, "a PixelArray holds at most 4294967295 pixels");
                 return std::make_unique<PixelArrayObject>(host_argument(host), w, h);
             }),
             py::arg("width"), py::arg("height"), py::arg("host") = py::none())
        .def_property_readonly("width", [](const PixelArrayObject &a) { return a.array().zebArrayGetWidth(); })
        .def_property_readonly("height", [](const PixelArrayObject &a) { return a.array().zebArrayGetHeight(); })
        .def(
            "numpy",
            [](py::object self) {
                vornix::host::PixelArray &a = self.cast<PixelArrayObject &>().array();
                // Passing self as the base makes numpy refer to the host's pixels and hold a
                // reference to their owner; without a base, pybind11 would copy them.
                return py::array_t<zeb_u32>({a.height, a.width}, {a.width * sizeof(zeb_u32), sizeof(zeb_u32)},
                                            storage_or_empty<zeb_u32>(a.zebArrayGetPointer()), self);
            },
            "Return the (height, width) uint32 view of the pixels (no copy); it keeps the array alive.")
        .def("__array__", &as_array, py::arg("dtype") = py::none(), py::arg("copy") = py::none(),
             "The numpy() view for numpy.asarray; a copy when dtype or copy=True asks for one.")
        .def_property_readonly(
            "shape", [](const PixelArrayObject &a) { return py::make_tuple(a.array().height, a.array().width); },
            "(int, int): (height, width), as numpy gives it.")
        .def("__len__", [](const PixelArrayObject &a) { return a.array().height; })
        .def("__iter__", [](const py::object &self) { return py::iter(self.attr("numpy")()); })
        .def("__getitem__",
             [](const PixelArrayObject &o, std::pair<long long, long long> at) {
                 vornix::host::PixelArray &a = o.array();
                 // pixel_index throws before anything is read, so the storage pointer of an empty
                 // array is not followed.
                 return static_cast<zeb_u32 *>(a.zebArrayGetPointer())[pixel_index(a, at)];
             })
        .def("__setitem__",
             [](const PixelArrayObject &o, std::pair<long long, long long> at, py::handle value) {
                 vornix::host::PixelArray &a = o.array();
                 static_cast<zeb_u32 *>(a.zebArrayGetPointer())[pixel_index(a, at)] = to_u32(value, "a pixel");
             })
        .def("__repr__", [](const PixelArrayObject &o) {
            // Width comes first here, the reverse of shape, which gives (height, width).
            return "<vornix.PixelArray " + std::to_string(o.array().width) + "x" + std::to_string(o.array().height) +
                   ">";
        });

    py::class_<FloatArrayObject, HostObject>(m, "FloatArray", py::buffer_protocol(),
                                             R"(A host float array of (x, y) pairs.

Parameters
----------
points : buffer or array_like of numbers
    Shape (n, 2) or (2n,). A writable, C-contiguous float32 buffer is used itself, not
    copied, and kept alive while the FloatArray exists; any other array-like (another
    dtype, Fortran order, strides, read-only memory, a list) is copied into float32.
host : Host, optional
    The host that makes it; the default host when None.

Notes
-----
To numpy it is the same floats in the buffer's shape: numpy.asarray(a), a.numpy() and
memoryview(a) share them. len() counts the floats; a[i] reads and writes one.)")
        .def_buffer(&float_buffer)
        .def(py::init(&float_array), py::arg("points"), py::arg("host") = py::none())
        .def("__len__", [](const FloatArrayObject &o) { return o.array().zebArrayGetNumElements(); })
        .def("__getitem__",
             [](const FloatArrayObject &o, long long i) {
                 BufferFloatArray &a = o.array();
                 return static_cast<zeb_f32 *>(a.zebArrayGetPointer())[float_index(a, i)];
             })
        .def("__setitem__",
             [](const FloatArrayObject &o, long long i, zeb_f32 value) {
                 BufferFloatArray &a = o.array();
                 // The index is checked before the storage is touched; value has by then been
                 // converted to a float by pybind11.
                 const std::size_t at = float_index(a, i);
                 static_cast<zeb_f32 *>(a.zebArrayGetPointer())[at] = value;
             })
        .def(
            "numpy",
            [](py::object self) {
                const FloatArrayObject &o = self.cast<FloatArrayObject &>();
                // No strides are given, so numpy derives them for C order, matching those of
                // float_buffer. As for the pixels, self as the base prevents a copy.
                return py::array_t<zeb_f32>(o.shape(), storage_or_empty<zeb_f32>(o.array().zebArrayGetPointer()), self);
            },
            "Return a float32 view of the floats in the buffer's shape (no copy); it keeps the array alive.")
        .def("__array__", &as_array, py::arg("dtype") = py::none(), py::arg("copy") = py::none(),
             "The numpy() view for numpy.asarray; a copy when dtype or copy=True asks for one.")
        .def("__repr__", [](const FloatArrayObject &o) {
            // Counts pairs, whereas len() counts floats: six floats show as 3 points.
            return "<vornix.FloatArray " + std::to_string(o.array().used / 2) + " points>";
        });
}

}  // namespace vornix::python
