// vornix.render and vornix.save_png: the tool's two kernels and its picture
// files, from Python.
#include <pybind11/numpy.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <system_error>

#include "band_render.h"
#include "bindings.h"
#include "host_objects.h"
#include "picture_file.h"

namespace vornix_python {
namespace {

constexpr zeb_u32 kMaxThreads = 1024;
constexpr zeb_u32 kDefaultSide = 512;

// Marks white pixels of rows [first, first + rows) as true. No GIL needed.
void to_bool(const zeb_u32 *pixels, bool *out, std::size_t width, zeb_u32 first, zeb_u32 rows) {
    const std::size_t begin = first * width, end = (first + std::size_t{rows}) * width;
    for (std::size_t i = begin; i < end; ++i) out[i] = pixels[i] == vornix_png::kWhite;
}

// The band workers that renders share: one per processor, started on first use and kept (never
// destroyed: they may still be waiting while the process exits), used by one render at a time.
struct SharedPool {
    std::mutex lock;
    std::unique_ptr<vornix_tool::BandPool> pool;  // guarded by lock
    pid_t made_in = 0;                            // a forked child has none of its threads
};
SharedPool &shared_pool() {
    static auto *shared = new SharedPool;
    return *shared;
}

// Draws the image in the tool's bands on threads workers; each band also becomes booleans there
// when out is given. The shared workers serve up to one per processor when no other render has
// them; otherwise a pool is started for this picture. Runs without the GIL; throws
// std::system_error when workers cannot start.
void draw_bands(ZEB_ScriptFunction function, vornix_host::PixelArray &image, ZEB_Object *points, zeb_u32 threads,
                bool *out) {
    vornix_tool::BandJob job{function, &image, points, image.height};
    if (out != nullptr)
        job.after_band = [&](zeb_u32 first, zeb_u32 rows) { to_bool(image.pixels, out, image.width, first, rows); };
    job.lanes = std::min(threads, vornix_tool::band_count(image.height));
    SharedPool &shared = shared_pool();
    std::unique_lock turn(shared.lock, std::try_to_lock);
    if (turn.owns_lock() && job.lanes <= vornix_tool::processors_available()) {
        if (shared.made_in != getpid()) {
            shared.pool.release();  // a forked child's copy: its workers do not exist here
            shared.made_in = getpid();
        }
        if (!shared.pool || shared.pool->threads() < job.lanes)
            shared.pool = std::make_unique<vornix_tool::BandPool>(vornix_tool::processors_available());
        shared.pool->draw(job, nullptr);
        return;
    }
    vornix_tool::BandPool pool(job.lanes);
    pool.draw(job, nullptr);
}

// The picture size of render: size, or out's when out is given (size then None or the same).
std::pair<zeb_u32, zeb_u32> render_size(py::handle size, py::handle out) {
    if (!out.is_none() && !py::isinstance<PixelArrayObject>(out))
        raise(PyExc_TypeError, "out must be a vornix.PixelArray, not " +
                                   std::string(py::str(py::type::handle_of(out).attr("__name__"))));
    if (size.is_none() && !out.is_none()) {
        const vornix_host::PixelArray &image = out.cast<PixelArrayObject &>().array();
        if (image.pixels == nullptr) raise(PyExc_ValueError, "out has no pixels");
        return {image.width, image.height};
    }
    zeb_u32 width = kDefaultSide, height = kDefaultSide;
    if (!size.is_none()) {
        if (!py::isinstance<py::sequence>(size) || py::len(size) != 2)
            raise(PyExc_TypeError, "size must be (width, height)");
        const auto pair = py::reinterpret_borrow<py::sequence>(size);
        width = to_u32(pair[0], "width");
        height = to_u32(pair[1], "height");
    }
    if (width == 0 || height == 0 || zeb_u64{width} * height > 0xFFFFFFFFu)
        raise(PyExc_ValueError, "size needs a width and height of at least 1 and at most 4294967295 pixels");
    if (!out.is_none()) {
        const vornix_host::PixelArray &image = out.cast<PixelArrayObject &>().array();
        if (image.width != width || image.height != height)
            raise(PyExc_ValueError, "out is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                                        ", not the size " + std::to_string(width) + "x" + std::to_string(height));
    }
    return {width, height};
}

py::object render(const py::object &points, const py::object &size, const std::string &kernel,
                  const py::object &threads, bool raw, const py::object &out) {
    const bool band = kernel == "band";
    if (!band && kernel != "whole")
        raise(PyExc_ValueError, "kernel must be \"whole\" or \"band\", not \"" + kernel + "\"");
    zeb_u32 workers = 1;
    if (!threads.is_none()) {
        if (!band) raise(PyExc_ValueError, "threads needs kernel=\"band\"");
        workers = to_u32(threads, "threads");
        if (workers < 1 || workers > kMaxThreads)
            raise(PyExc_ValueError, "threads must be from 1 to " + std::to_string(kMaxThreads));
    } else if (band) {
        workers = vornix_tool::processors_available();
    }
    const auto [width, height] = render_size(size, out);

    // Points that are no FloatArray yet become one, over float32 (n, 2) or (2n,) values.
    py::object point_object = py::reinterpret_borrow<py::object>(points);
    if (!py::isinstance<FloatArrayObject>(points)) {
        py::object values = py::module_::import("numpy").attr("ascontiguousarray")(points, "float32");
        if (!values.attr("flags").attr("writeable").cast<bool>()) values = values.attr("copy")();
        point_object = py::module_::import("vornix").attr("FloatArray")(values);
    }
    ZEB_Object *point_record = point_object.cast<FloatArrayObject &>().object();

    const std::shared_ptr<LoadedPlugin> &plugin = default_plugin();
    const vornix_host::Registration &function = registered(*plugin, band ? "vornix_render_threaded" : "vornix_render");
    // A picture returned as booleans draws into the pixels of the last one when they fit and no
    // other render has them; fresh memory costs as much as drawing on many threads.
    py::object image_object = py::reinterpret_borrow<py::object>(out);
    static py::object *spare_pixels = new py::object();  // guarded by the GIL; kept to the end of the process
    if (out.is_none() && !raw && *spare_pixels) {
        const vornix_host::PixelArray &spare = spare_pixels->cast<PixelArrayObject &>().array();
        if (spare.width == width && spare.height == height) image_object = std::exchange(*spare_pixels, py::object());
    }
    if (image_object.is_none())
        image_object = py::cast(std::make_unique<PixelArrayObject>(default_host(), width, height));
    vornix_host::PixelArray &image = image_object.cast<PixelArrayObject &>().array();

    std::vector<_zebargcell> cells{vornix_tool::object_cell(&image), vornix_tool::object_cell(point_record)};
    if (band) cells.insert(cells.end(), {vornix_tool::integer_cell(0), vornix_tool::integer_cell(height)});
    const std::string reason = refusal(*plugin, function, cells);
    if (!reason.empty()) raise_refused(function.name, reason);

    py::array_t<bool> white;
    bool *booleans = nullptr;
    if (!raw) {
        white = py::array_t<bool>({height, width});
        booleans = white.mutable_data();
    }
    try {
        py::gil_scoped_release unlocked;
        if (band) {
            draw_bands(function.function, image, point_record, workers, booleans);
        } else {
            function.function(cells.data());
            if (booleans != nullptr) to_bool(image.pixels, booleans, width, 0, height);
        }
    } catch (const std::system_error &e) {
        raise(PyExc_RuntimeError, "cannot start " + std::to_string(workers) + " threads: " + e.what());
    }
    if (raw) return image_object.attr("numpy")();
    if (out.is_none()) *spare_pixels = image_object;
    return white;
}

void save_png(const py::object &image, const py::object &path) {
    const std::string file = py::str(py::module_::import("os").attr("fsdecode")(path));
    py::object numpy = py::module_::import("numpy");
    py::array pixels = py::isinstance<PixelArrayObject>(image)
                           ? py::array(py::reinterpret_borrow<py::object>(image).attr("numpy")())
                           : py::array(numpy.attr("asarray")(image));
    if (pixels.ndim() != 2)
        raise(PyExc_ValueError,
              "save_png needs a 2-D image (height, width), not " + std::to_string(pixels.ndim()) + "-D");
    const bool booleans = pixels.dtype().is(py::dtype::of<bool>());
    if (!booleans && !pixels.dtype().is(py::dtype::of<zeb_u32>()))
        raise(PyExc_TypeError, "save_png needs a bool image (True = white) or uint32 pixels, not dtype " +
                                   std::string(py::str(pixels.dtype())));
    if (pixels.shape(0) > 0xFFFFFFFF || pixels.shape(1) > 0xFFFFFFFF)
        raise(PyExc_ValueError, "save_png: the image is too large");
    const auto height = static_cast<zeb_u32>(pixels.shape(0)), width = static_cast<zeb_u32>(pixels.shape(1));
    if (width == 0 || height == 0) raise(PyExc_ValueError, "save_png needs at least one pixel");
    // The writer reads 32-bit pixels: booleans become them, pixels are read where they are.
    std::vector<zeb_u32> converted;
    if (booleans) {
        converted.resize(std::size_t{width} * height);
        auto view = pixels.unchecked<bool, 2>();
        for (zeb_u32 y = 0; y < height; ++y)
            for (zeb_u32 x = 0; x < width; ++x)
                converted[std::size_t{y} * width + x] = view(y, x) ? vornix_png::kWhite : vornix_png::kBlack;
    } else {
        pixels = numpy.attr("ascontiguousarray")(pixels);
    }
    const vornix_png::Bitmap bitmap{booleans ? converted.data() : static_cast<const zeb_u32 *>(pixels.data()), width,
                                    height};
    try {
        py::gil_scoped_release unlocked;  // `pixels` keeps the image alive meanwhile
        write_picture(file, bitmap);
    } catch (const std::invalid_argument &e) {
        raise(PyExc_ValueError, std::string("save_png: ") + e.what());
    } catch (const std::runtime_error &e) {
        raise(PyExc_OSError, e.what());
    }
}

}  // namespace

void bind_render(py::module_ &m) {
    m.def("render", &render, py::arg("points"), py::arg("size") = py::none(), py::arg("kernel") = "whole",
          py::arg("threads") = py::none(), py::arg("raw") = false, py::arg("out") = py::none(),
          R"(Draws the field of points (a FloatArray, or (n, 2) / (2n,) values made float32) in the default host.

size is (width, height), 512 x 512 when neither it nor out is given. kernel "whole"
is one call of vornix_render; "band" splits the image into bands of 16 rows that
threads threads (default: one per processor) draw through vornix_render_threaded,
with the GIL released. out, a PixelArray, is drawn into instead of a new one.
Returns a bool array (height, width), True for white, or with raw=True the uint32
pixels. Raises vornix.RefusedCall when the plug-in would draw nothing.)");
    m.def("save_png", &save_png, py::arg("image"), py::arg("path"),
          "Writes a bool image (True = white), uint32 pixels (0xFFFFFFFF white, 0xFF000000 black) or a "
          "PixelArray as the tool's 1-bit PNG. OSError when the file cannot be written.");
}

}  // namespace vornix_python
