// vornix.render and vornix.save_png: the tool's two kernels and its picture
// files, from Python.
#include <pybind11/numpy.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>

#include "common/band_pool.h"
#include "common/script_band.h"
#include "common/limits.h"
#include "common/render_request.h"
#include "bindings.h"
#include "host_objects.h"
#include "common/picture_file.h"
#include "common/png_pieces.h"
#include "contract/script.h"

namespace vornix::python {
namespace {

using namespace py::literals;
using common::kMaxSide;
using common::kMaxThreads;

// The pixels of the last boolean picture are kept for the next of its size up to this many
// bytes; a larger picture's are given back with it.
constexpr std::size_t kSparePixelBytes = std::size_t{64} << 20;

// Marks white pixels of rows [first, first + rows) as true. No GIL needed.
void to_bool(const zeb_u32 *pixels, bool *out, std::size_t width, zeb_u32 first, zeb_u32 rows) {
    const std::size_t begin = first * width, end = (first + std::size_t{rows}) * width;
    for (std::size_t i = begin; i < end; ++i) out[i] = pixels[i] == ZEB_PIXEL_WHITE;
}

// Draws the image in the tool's strips on threads workers (common::draw_strips); each strip is
// looked at by drawn there, and also becomes booleans when out is given. Runs without the GIL,
// taking it only to look for signals: on one, no strip is handed out any more and this returns
// false with the signal's exception pending. Throws std::system_error when workers cannot start.
bool draw_strips(common::BandDraw &draw, vornix::host::PixelArray &image, ZEB_Object *points, zeb_u32 threads,
                 bool *out, vornix::common::DrawnCheck &drawn) {
    PyObject *type = nullptr, *value = nullptr, *trace = nullptr;  // the signal's exception
    const bool finished = common::draw_strips(
        draw, image.height, points, threads,
        [&](zeb_u32 first, zeb_u32 rows) {
            drawn.look(first, rows);
            if (out != nullptr) to_bool(image.pixels, out, image.width, first, rows);
        },
        [&] {
            py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() == 0) return false;
            PyErr_Fetch(&type, &value, &trace);
            return true;
        });
    if (finished) return true;
    py::gil_scoped_acquire locked;
    PyErr_Restore(type, value, trace);
    return false;
}

// What render's out must be, for its messages.
constexpr const char *kOutKinds =
    "a vornix.PixelArray or a writable C-contiguous uint32 numpy array of shape (height, width)";

// The (width, height) of out, None or a PixelArray or an ndarray that can lend its pixels
// (TypeError or ValueError naming what out must be otherwise).
std::optional<std::pair<zeb_u32, zeb_u32>> out_size(py::handle out) {
    if (out.is_none()) return std::nullopt;
    if (py::isinstance<PixelArrayObject>(out)) {
        const vornix::host::PixelArray &image = out.cast<PixelArrayObject &>().array();
        if (image.pixels == nullptr) raise(PyExc_ValueError, "out has no pixels");
        return std::pair{image.width, image.height};
    }
    if (!py::isinstance<py::array>(out))
        raise(PyExc_TypeError, std::string("out must be ") + kOutKinds + ", not " +
                                   std::string(py::str(py::type::handle_of(out).attr("__name__"))));
    const auto array = py::reinterpret_borrow<py::array>(out);
    if (!array.dtype().equal(py::dtype::of<zeb_u32>()))
        raise(PyExc_TypeError,
              std::string("out must be ") + kOutKinds + ", not of dtype " + std::string(py::str(array.dtype())));
    if (array.ndim() != 2)
        raise(PyExc_ValueError,
              std::string("out must be ") + kOutKinds + ", not of shape " + std::string(py::str(out.attr("shape"))));
    if (!(array.flags() & py::array::c_style))
        raise(PyExc_ValueError, std::string("out must be ") + kOutKinds +
                                    ", not one whose rows have gaps or "
                                    "are out of order (use numpy.ascontiguousarray)");
    if (!array.writeable()) raise(PyExc_ValueError, std::string("out must be ") + kOutKinds + ", not read-only");
    if (array.size() == 0) raise(PyExc_ValueError, "out has no pixels");
    if (array.shape(0) > kMaxSide || array.shape(1) > kMaxSide)
        raise(PyExc_ValueError, "out: each side must be from 1 to " + std::to_string(kMaxSide) + ", not " +
                                    std::string(py::str(out.attr("shape"))));
    return std::pair{static_cast<zeb_u32>(array.shape(1)), static_cast<zeb_u32>(array.shape(0))};
}

// A pixel array of host over the pixels of out, an ndarray out_size accepted, for one call:
// the buffer stays exported (so out is neither freed nor resized) until it is dropped.
std::unique_ptr<PixelArrayObject> lent_pixels(const HostRef &host, py::handle out) {
    Py_buffer view;
    if (PyObject_GetBuffer(out.ptr(), &view, PyBUF_WRITABLE | PyBUF_FORMAT | PyBUF_C_CONTIGUOUS) != 0)
        throw py::error_already_set();
    if (view.ndim != 2 || view.itemsize != sizeof(zeb_u32)) {  // the record is shaped by the view itself
        PyBuffer_Release(&view);
        raise(PyExc_ValueError, std::string("out must be ") + kOutKinds);
    }
    try {
        return std::make_unique<PixelArrayObject>(host, view);
    } catch (...) {
        PyBuffer_Release(&view);
        throw;
    }
}

// The picture size of render: size, or out's when out is given (size then None or the same).
std::pair<zeb_u32, zeb_u32> render_size(py::handle size, py::handle out) {
    const auto drawn_into = out_size(out);
    if (size.is_none() && drawn_into) return *drawn_into;
    zeb_u32 width = common::kDefaultSide, height = common::kDefaultSide;
    if (!size.is_none()) {
        if (!py::isinstance<py::sequence>(size) || py::len(size) != 2)
            raise(PyExc_TypeError, "size must be (width, height), each from 1 to " + std::to_string(kMaxSide));
        const auto pair = py::reinterpret_borrow<py::sequence>(size);
        width = in_range(pair[0], "size: width", 1, kMaxSide);
        height = in_range(pair[1], "size: height", 1, kMaxSide);
    }
    if (zeb_u64{width} * height > 0xFFFFFFFFu) raise(PyExc_ValueError, common::pixel_count_text(width, height));
    if (drawn_into && *drawn_into != std::pair{width, height})
        raise(PyExc_ValueError, common::out_size_text(drawn_into->first, drawn_into->second, width, height));
    return {width, height};
}

// The points of render as a FloatArray: points itself, or one over a float32 copy in C order
// of an array-like of numbers in any dtype, layout and strides.
py::object point_array(const py::object &points) {
    if (py::isinstance<FloatArrayObject>(points)) return points;
    if (!is_array_like(points))
        raise(PyExc_TypeError,
              "points must be a vornix.FloatArray or an array-like of numbers of shape (n, 2) or (2n,), not " +
                  std::string(py::str(py::type::handle_of(points).attr("__name__"))));
    // A fresh array, so writable and C-contiguous, whatever points was: a plug-in may write to
    // what it is given, and the caller's array is not its to change.
    static py::object *to_array = new py::object(py::module_::import("numpy").attr("array"));
    return py::type::of<FloatArrayObject>()((*to_array)(points, py::dtype::of<float>(), "order"_a = "C"));
}

// Warns, as numpy warns on invalid values, when points holds NaN or an infinity.
void warn_non_finite(const BufferFloatArray &points) {
    const zeb_f32 *values = points.values;
    zeb_u32 count = 0;
    for (zeb_u32 i = 0; i < points.used; ++i) count += std::isfinite(values[i]) ? 0 : 1;
    if (count == 0) return;
    const std::string message = "render: " + std::to_string(count) +
                                " point coordinates are not finite (NaN or infinity); every pixel whose sum "
                                "they make non-finite is drawn white, the contour of a non-finite sum";
    if (PyErr_WarnEx(PyExc_RuntimeWarning, message.c_str(), 2) != 0) throw py::error_already_set();
}

// A new PixelArray for a picture; MemoryError naming the bytes when there is no room.
py::object new_picture(const HostRef &host, zeb_u32 width, zeb_u32 height) {
    try {
        return py::cast(std::make_unique<PixelArrayObject>(host, width, height));
    } catch (const std::bad_alloc &) {
        raise(PyExc_MemoryError, common::pixels_alloc_text(width, height));
    }
}

py::object render(const py::object &points, const py::object &size, const std::string &kernel,
                  const py::object &threads, bool raw, const py::object &out, const py::object &plugin_object) {
    common::RenderRequest request;
    if (std::string refused = choose_kernel(request, kernel, common::kKeywordSpelling); !refused.empty())
        raise(PyExc_ValueError, refused);
    const bool band = request.band();
    if (!threads.is_none()) {
        if (std::string refused = threads_refusal(request.kernel, true, common::kKeywordSpelling); !refused.empty())
            raise(PyExc_ValueError, refused);
        request.threads = in_range(threads, "threads", 1, kMaxThreads);
    }
    std::tie(request.width, request.height) = render_size(size, out);
    const zeb_u32 width = request.width, height = request.height;
    const zeb_u32 workers = request.drawing_threads();

    const py::object point_object = point_array(points);
    const BufferFloatArray &point_floats = point_object.cast<FloatArrayObject &>().array();
    if (point_floats.used == 0) raise(PyExc_ValueError, common::kNoPointsText);
    warn_non_finite(point_floats);
    ZEB_Object *point_record = point_object.cast<FloatArrayObject &>().object();

    const std::shared_ptr<LoadedPlugin> &plugin =
        plugin_object.is_none() ? default_plugin() : plugin_argument(plugin_object);
    const vornix::host::Registration &function = registered(*plugin, request.function());
    // A picture returned as booleans draws into the pixels of the last one when they fit and no
    // other render has them; fresh memory costs as much as drawing on many threads.
    const bool own_out = out.is_none() || py::isinstance<PixelArrayObject>(out);
    py::object image_object = own_out ? py::reinterpret_borrow<py::object>(out) : py::none();
    std::unique_ptr<PixelArrayObject> lent;              // out's own pixels when out is an ndarray
    static py::object *spare_pixels = new py::object();  // guarded by the GIL; kept to the end of the process
    if (out.is_none() && !raw && *spare_pixels) {
        const PixelArrayObject &spare = spare_pixels->cast<PixelArrayObject &>();
        if (spare.array().width == width && spare.array().height == height && spare.host() == plugin->host())
            image_object = std::exchange(*spare_pixels, py::object());
    }
    if (!own_out)
        lent = lent_pixels(plugin->host(), out);
    else if (image_object.is_none())
        image_object = new_picture(plugin->host(), width, height);
    vornix::host::PixelArray &image = lent ? lent->array() : image_object.cast<PixelArrayObject &>().array();

    std::vector<_zebargcell> cells{vornix::common::object_cell(&image), vornix::common::object_cell(point_record)};
    if (band) cells.insert(cells.end(), {vornix::common::integer_cell(0), vornix::common::integer_cell(height)});
    // The plug-in refuses a call in silence and then writes nothing, as vornix-render sees it: a
    // pixel still undrawn after the call means the plug-in did not draw, and only then is the
    // kit's diagnosis asked why. So no rule of the module's own can refuse what the plug-in would
    // draw. Reused pixels (out, the spare ones) hold the last picture's colours, so every row is
    // made undrawn first: for whole here, for band by each strip's worker.
    common::DrawnCheck drawn(image.pixels, width, height);

    py::array_t<bool> white;
    bool *booleans = nullptr;
    if (!raw) {
        white = py::array_t<bool>({height, width});
        booleans = white.mutable_data();
    }
    common::BandDraw draw{function.function, &image, image.pixels, width};
    std::optional<common::BandDrawEntry> entry;
    if (band) {
        entry.emplace(draw);
        if (!entry->entered()) raise(PyExc_ValueError, common::kOutBusyText);
    }
    const CallHold held = plugin->hold();  // every host the plug-in may reach stays until it returns
    bool finished = true;
    try {
        py::gil_scoped_release unlocked;
        if (band) {
            finished = draw_strips(draw, image, point_record, workers, booleans, drawn);
        } else {
            common::make_undrawn(image.pixels, width, 0, height);
            function.function(cells.data());
            drawn.look(0, height);
            if (booleans != nullptr) to_bool(image.pixels, booleans, width, 0, height);
        }
    } catch (const std::system_error &e) {
        raise(PyExc_RuntimeError, common::threads_start_text(workers, e.what()));
    }
    // The plug-in's call cannot be stopped inside; a signal that came during it is seen here.
    if (!finished || PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (const auto undrawn = drawn.first()) raise_drew_nothing(*plugin, function, cells, *undrawn);
    if (raw) return lent ? py::reinterpret_borrow<py::object>(out) : image_object.attr("numpy")();
    if (out.is_none() && std::size_t{width} * height * sizeof(zeb_u32) <= kSparePixelBytes)
        *spare_pixels = image_object;
    return white;
}

// The 32-bit pixels of an image that save_png and png_bytes take, in rows of its width: a bool
// image becomes them, uint32 pixels (in any layout or byte order) are read where they are when
// they can be. function names the caller in messages.
class PicturePixels {
public:
    PicturePixels(const py::object &image, const char *function) {
        py::object numpy = py::module_::import("numpy");
        pixels_ = py::isinstance<PixelArrayObject>(image)
                      ? py::array(py::reinterpret_borrow<py::object>(image).attr("numpy")())
                      : py::array(numpy.attr("asarray")(image));
        if (pixels_.ndim() != 2)
            raise(PyExc_ValueError, std::string(function) + " needs a 2-D image (height, width), not " +
                                        std::to_string(pixels_.ndim()) + "-D");
        // Compared by kind and size: a dtype rebuilt by pickle, one with metadata or of the other
        // byte order, is the same type.
        const py::dtype type = pixels_.dtype();
        const bool booleans = type.kind() == 'b';
        if (!booleans && !(type.kind() == 'u' && type.itemsize() == sizeof(zeb_u32)))
            raise(PyExc_TypeError, std::string(function) +
                                       " needs a bool image (True = white) or uint32 pixels, not dtype " +
                                       std::string(py::str(py::handle(type))));
        if (pixels_.shape(0) > 0xFFFFFFFF || pixels_.shape(1) > 0xFFFFFFFF)
            raise(PyExc_ValueError, std::string(function) + ": the image is too large");
        height_ = static_cast<zeb_u32>(pixels_.shape(0));
        width_ = static_cast<zeb_u32>(pixels_.shape(1));
        if (width_ == 0 || height_ == 0) raise(PyExc_ValueError, std::string(function) + " needs at least one pixel");
        if (booleans) {
            converted_.resize(std::size_t{width_} * height_);
            auto view = pixels_.unchecked<bool, 2>();
            for (zeb_u32 y = 0; y < height_; ++y)
                for (zeb_u32 x = 0; x < width_; ++x)
                    converted_[std::size_t{y} * width_ + x] = view(y, x) ? ZEB_PIXEL_WHITE : ZEB_PIXEL_BLACK;
        } else {
            pixels_ = numpy.attr("ascontiguousarray")(pixels_, py::dtype::of<zeb_u32>());
        }
    }
    // Needs no GIL; the pixels stay while this object does.
    vornix::common::Bitmap bitmap() const {
        return {converted_.empty() ? static_cast<const zeb_u32 *>(pixels_.data()) : converted_.data(), width_, height_};
    }

private:
    py::array pixels_;
    std::vector<zeb_u32> converted_;
    zeb_u32 width_ = 0, height_ = 0;
};

// Runs write(runner) on the band workers, or here for a picture of one piece, with the GIL
// released; the errors of the writer become Python's, their messages after function's name.
template <class Write>
void compress_picture(const vornix::common::Bitmap &bitmap, const char *function, Write &&write) {
    try {
        py::gil_scoped_release unlocked;
        common::with_compressing_runner(bitmap, write);
    } catch (const std::system_error &e) {
        raise(PyExc_RuntimeError, common::compress_threads_text(function, e.what()));
    } catch (const std::invalid_argument &e) {
        raise(PyExc_ValueError, std::string(function) + ": " + e.what());
    } catch (const std::runtime_error &e) {
        raise(PyExc_OSError, e.what());
    }
}

int level_argument(const py::object &level, const char *what) {
    return static_cast<int>(in_range(level, what, vornix::common::kFastestLevel, vornix::common::kSmallestLevel));
}

void save_png(const py::object &image, const py::object &path, const py::object &level_object) {
    const std::string file = path_argument(path, "save_png: path");
    const int level = level_argument(level_object, "save_png: level");
    const PicturePixels pixels(image, "save_png");
    compress_picture(pixels.bitmap(), "save_png", [&](vornix::common::TaskRunner &runner) {
        common::write_picture(file, pixels.bitmap(), level, runner);
    });
}

py::bytes png_bytes(const py::object &image, const py::object &level_object) {
    const int level = level_argument(level_object, "png_bytes: level");
    const PicturePixels pixels(image, "png_bytes");
    std::string bytes;
    compress_picture(pixels.bitmap(), "png_bytes", [&](vornix::common::TaskRunner &runner) {
        bytes = common::picture_bytes(pixels.bitmap(), level, runner);
    });
    return py::bytes(bytes);
}

}  // namespace

void bind_render(py::module_ &m) {
    // The limits the package's docstrings quote: vornix/_limits.py formats them in at import,
    // so that no docstring states a number of its own.
    m.attr("_strip_rows") = common::kStripRows;
    m.attr("_max_threads") = kMaxThreads;
    m.attr("_max_side") = kMaxSide;
    m.attr("_default_side") = common::kDefaultSide;
    m.attr("_spare_pixel_bytes") = kSparePixelBytes;
    m.attr("_fastest_level") = common::kFastestLevel;
    m.attr("_smallest_level") = common::kSmallestLevel;
    m.attr("_default_level") = common::kDefaultLevel;
    m.def("render", &render, py::arg("points"), py::arg("size") = py::none(), py::arg("kernel") = "whole",
          py::arg("threads") = py::none(), py::arg("raw") = false, py::arg("out") = py::none(),
          py::arg("plugin") = py::none(), "vornix.render, whose docstring says what it takes.");
    m.def("save_png", &save_png, py::arg("image"), py::arg("path"), py::arg("level") = vornix::common::kDefaultLevel,
          "vornix.save_png, whose docstring says what it takes.");
    m.def("png_bytes", &png_bytes, py::arg("image"), py::arg("level") = vornix::common::kDefaultLevel,
          "vornix.png_bytes, whose docstring says what it takes.");
}

}  // namespace vornix::python
