// What the tasks of vornix.distributed call: rows [first, end) of a picture drawn on the
// calling thread, as booleans or as one compressed piece of the picture's PNG, and the pieces
// joined into a file. A chunk never needs the whole picture's memory.
#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "common/band_pool.h"
#include "host/row_window.h"
#include "common/ending_signals.h"
#include "common/limits.h"
#include "common/render_request.h"
#include "bindings.h"
#include "host_objects.h"
#include "common/output_file.h"
#include "common/png_pieces.h"
#include "contract/script.h"

namespace vornix::python {
namespace {

using common::kMaxSide;

// Rows [first, end) of a width x height picture, drawn as the whole picture would draw them:
// the kit's row window of those rows (host/row_window.h), a host pixel array of the whole
// picture's size of which only they are backed, so that the plug-in's own arithmetic stays
// inside them and a pixel outside the chunk faults instead of landing in another allocation.
// The host must outlive it.
class ChunkWindow {
public:
    // Throws std::bad_alloc when the range cannot be reserved or the host makes no array.
    ChunkWindow(const HostRef &host, zeb_u32 width, zeb_u32 height, zeb_u32 first, zeb_u32 end)
        : host_(host), window_(*host_, width, height, end - first) {
        window_.place(first);
    }

    host::PixelArray &array() const { return window_.array(); }
    // The whole picture's pixels, of which only the chunk's rows may be touched.
    common::Bitmap bitmap() const { return {window_.pixels(), window_.width(), window_.height()}; }

private:
    HostRef host_;  // declared before window_: it outlives it
    host::RowWindow window_;
};

// A chunk's arguments, checked: the picture's size and rows [first, end) of whole strips.
struct Chunk {
    zeb_u32 width, height, first, end;
};

Chunk chunk_arguments(py::handle width, py::handle height, py::handle first, py::handle end) {
    Chunk c{};
    c.width = in_range(width, "width", 1, kMaxSide);
    c.height = in_range(height, "height", 1, kMaxSide);
    c.first = in_range(first, "first", 0, c.height - 1);
    c.end = in_range(end, "end", c.first + 1, c.height);
    if (c.first % common::kStripRows != 0 || (c.end % common::kStripRows != 0 && c.end != c.height))
        raise(PyExc_ValueError, "rows [" + std::to_string(c.first) + ", " + std::to_string(c.end) +
                                    ") are not whole bands of " + std::to_string(common::kStripRows) + " rows");
    return c;
}

const std::shared_ptr<LoadedPlugin> &plugin_of(const py::handle &plugin_object) {
    return plugin_object.is_none() ? default_plugin() : plugin_argument(plugin_object);
}

// Draws strips from row `from` (a strip's first) to window's end on this thread, with the GIL
// released. As render, the plug-in decides: a pixel of the rows still undrawn (the window's
// pages start as 0) after the calls means it did not draw them, and only then is the kit's
// diagnosis asked why (RefusedCall).
void draw_window(const py::handle &points, const LoadedPlugin &plugin, const ChunkWindow &window, zeb_u32 from,
                 zeb_u32 end) {
    if (!py::isinstance<FloatArrayObject>(points))
        raise(PyExc_TypeError, "points must be a vornix.FloatArray, not " +
                                   std::string(py::str(py::type::handle_of(points).attr("__name__"))));
    ZEB_Object *point_record = points.cast<FloatArrayObject &>().object();
    const host::Registration &function = registered(plugin, ZEB_FUNCTION_RENDER_THREADED);
    std::vector<_zebargcell> cells{common::object_cell(&window.array()), common::object_cell(point_record),
                                   common::integer_cell(from), common::integer_cell(end - from)};
    static_assert(common::kUndrawn == 0, "a window's fresh pages are undrawn");
    std::optional<common::UndrawnPixel> undrawn;
    {
        const CallHold held = plugin.hold();  // every host the plug-in may reach stays until it returns
        py::gil_scoped_release unlocked;
        for (zeb_u32 strip = 0; strip < common::strip_count(end - from); ++strip) {
            const common::Strip rows = common::strip_of(from, end, strip);
            cells[2] = common::integer_cell(rows.first);
            cells[3] = common::integer_cell(rows.rows);
            function.function(cells.data());
        }
        undrawn = common::first_undrawn(window.bitmap().pixels, window.bitmap().width, from, end);
    }
    if (undrawn) {
        cells[2] = common::integer_cell(from);
        cells[3] = common::integer_cell(end - from);
        raise_drew_nothing(plugin, function, cells, *undrawn);
    }
}

py::array_t<bool> draw_rows(const py::object &points, const py::object &width, const py::object &height,
                            const py::object &first, const py::object &end, const py::object &plugin) {
    const Chunk c = chunk_arguments(width, height, first, end);
    const std::shared_ptr<LoadedPlugin> &loaded = plugin_of(plugin);
    const ChunkWindow window(loaded->host(), c.width, c.height, c.first, c.end);
    draw_window(points, *loaded, window, c.first, c.end);
    py::array_t<bool> white({c.end - c.first, c.width});
    bool *out = white.mutable_data();
    const zeb_u32 *pixels = window.bitmap().pixels + std::size_t{c.first} * c.width;
    const std::size_t count = std::size_t{c.end - c.first} * c.width;
    py::gil_scoped_release unlocked;
    for (std::size_t i = 0; i < count; ++i) out[i] = pixels[i] == ZEB_PIXEL_WHITE;
    return white;
}

common::Settings settings_of(const py::object &level) {
    common::Settings settings;
    settings.level = static_cast<int>(in_range(level, "level", common::kFastestLevel, common::kSmallestLevel));
    return settings;
}

// (begin, end, last, adler, bytes): the piece of rows [first, end), as join_pieces takes it back.
// It is compressed without a dictionary, on its own rows alone: a task draws no row but its
// chunk's, so chunks can be small enough for a cluster's workers to share a picture evenly,
// for a file a few percent larger (less for chunks of many rows).
py::tuple compress_rows(const py::object &points, const py::object &width, const py::object &height,
                        const py::object &first, const py::object &end, const py::object &level,
                        const py::object &plugin) {
    const Chunk c = chunk_arguments(width, height, first, end);
    const common::Settings settings = settings_of(level);
    const std::shared_ptr<LoadedPlugin> &loaded = plugin_of(plugin);
    const ChunkWindow window(loaded->host(), c.width, c.height, c.first, c.end);
    draw_window(points, *loaded, window, c.first, c.end);
    common::Piece piece;
    {
        py::gil_scoped_release unlocked;
        constexpr std::uint64_t kNoDictionary = 0;
        piece = common::compress_rows(window.bitmap(), c.first, c.end, settings, kNoDictionary);
    }
    if (!piece.status.ok())
        raise(PyExc_RuntimeError,
              "rows [" + std::to_string(c.first) + ", " + std::to_string(c.end) + "): " + piece.status.message);
    return py::make_tuple(piece.begin, piece.end, piece.last, piece.adler,
                          py::bytes(reinterpret_cast<const char *>(piece.bytes.data()), piece.bytes.size()));
}

// A piece as compress_rows hands it to Python: (begin, end, last, adler, bytes).
common::Piece piece_of(const py::handle &item) {
    const auto t = item.cast<py::tuple>();
    if (t.size() != 5) raise(PyExc_ValueError, "save_png: a piece is (begin, end, last, adler, bytes)");
    common::Piece piece;
    piece.begin = t[0].cast<std::uint64_t>();
    piece.end = t[1].cast<std::uint64_t>();
    piece.last = t[2].cast<bool>();
    piece.adler = t[3].cast<std::uint32_t>();
    const std::string_view data = t[4].cast<std::string_view>();
    piece.bytes.assign(data.begin(), data.end());
    return piece;
}

// A PNG file being made from pieces: opened as the tool opens its -o target when made, so that
// a target that cannot be written is known before anything is drawn; put in place by write.
// Until then, or when write fails, dropping it (or discard) removes the temporary file.
class PieceFile {
public:
    explicit PieceFile(const py::object &path) : name_(path_argument(path, "save_png: path")) {
        try {
            file_ = std::make_unique<common::OutputFile>(name_);
        } catch (const common::OutputError &e) {
            raise(PyExc_OSError, e.what());
        }
    }

    // Joins pieces, an iterable of (begin, end, last, adler, bytes) tuples in stream order, into
    // the PNG of a width x height picture; the bytes written. Each piece is written as it is
    // taken, so that this holds one at a time; but a regular file written in place loses its
    // old contents only once every piece is in hand, so that a render that fails keeps them.
    // When the iterable raises, the error goes on and the temporary file is removed.
    std::uint64_t write(const py::object &width, const py::object &height, const py::iterable &pieces,
                        const py::object &level) {
        if (!file_) raise(PyExc_ValueError, "save_png: the file is closed");
        const zeb_u32 w = in_range(width, "width", 1, kMaxSide), h = in_range(height, "height", 1, kMaxSide);
        const common::Settings settings = settings_of(level);
        common::DescriptorSink sink{file_->fd()};
        common::WriteStatus status;
        try {
            if (file_->writes_in_place()) {
                std::vector<common::Piece> all;
                for (const py::handle item : pieces) all.push_back(piece_of(item));
                py::gil_scoped_release unlocked;
                file_->start();
                status = common::join_pieces(w, h, all, common::DescriptorSink::write, &sink, settings);
            } else {
                file_->start();
                common::PieceJoiner joiner(w, h, common::DescriptorSink::write, &sink, settings);
                for (const py::handle item : pieces) {
                    const common::Piece piece = piece_of(item);
                    py::gil_scoped_release unlocked;
                    status = joiner.add(piece);
                    if (!status.ok()) break;
                }
                py::gil_scoped_release unlocked;
                if (status.ok()) status = joiner.finish();
            }
            if (status.ok()) {
                py::gil_scoped_release unlocked;
                file_->commit();
            }
        } catch (const common::OutputError &e) {
            file_.reset();
            raise(PyExc_OSError, e.what());
        } catch (...) {
            file_.reset();
            throw;
        }
        if (!status.ok()) {
            file_.reset();
            raise(status.failure == common::Failure::sink ? PyExc_OSError : PyExc_ValueError,
                  "cannot write " + name_ + ": " + status.message);
        }
        file_.reset();
        return sink.bytes;
    }

    void discard() { file_.reset(); }

private:
    std::string name_;
    std::unique_ptr<common::OutputFile> file_;  // null once written or discarded
};

}  // namespace

void bind_chunks(py::module_ &m) {
    m.def("_draw_rows", &draw_rows, py::arg("points"), py::arg("width"), py::arg("height"), py::arg("first"),
          py::arg("end"), py::arg("plugin") = py::none(),
          "Rows [first, end) of a width x height band picture, drawn on this thread, as booleans.");
    m.def("_compress_rows", &compress_rows, py::arg("points"), py::arg("width"), py::arg("height"), py::arg("first"),
          py::arg("end"), py::arg("level"), py::arg("plugin") = py::none(),
          "Rows [first, end) of a width x height band picture, drawn on this thread, as one PNG piece compressed "
          "on its own (without a dictionary).");
    m.def(
        "_ending_signals",
        [] {
            const sigset_t set = common::ending_signal_set();
            std::vector<int> numbers;
            for (int s = 1; s < NSIG; ++s)
                if (sigismember(&set, s) == 1) numbers.push_back(s);
            return numbers;
        },
        "The signals on which a file being written is removed before the process dies of them, as vornix-render "
        "does.");
    py::class_<PieceFile>(m, "_PieceFile", "A PNG file joined from pieces, opened as the tool opens its output.")
        .def(py::init<const py::object &>(), py::arg("path"))
        .def("write", &PieceFile::write, py::arg("width"), py::arg("height"), py::arg("pieces"), py::arg("level"))
        .def("discard", &PieceFile::discard);
}

}  // namespace vornix::python
