// Speed of the Python module, from an interpreter embedded here, against the tool.
//
//   Call/python_render_1x1    vornix.render(points, size=(1, 1)): the whole Python path
//   Call/python_function_1x1  plugin.vornix_render(image, points) on ready 1x1 arrays
//   Call/cpp_function_1x1     the same registered call from C++ through the host kit
//   Bands/module/T            vornix.render(..., size=(4096, 4096), kernel="band", threads=T)
//   Bands/module_out/T        the same with raw=True into one PixelArray made before the loop
//                             (out=): like the tool, no new memory for each picture
//
// Items are pixel-point evaluations; the band images have 256 points. Each band iteration is
// three images from the module and three from vornix-render --kernel band --threads T
// --bench --repeat 3 on the same points, in turn; the time is the median of the module's,
// tool_rate is the rate of the median drawing time the tool reports, and vs_tool the module's
// rate over the tool's. Run with repetitions: the
// median of vs_tool is the comparison. Run it from a scratch directory: it writes the points
// file and the tool's picture there.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "contract/script.h"
#include "host/arrays.h"
#include "host/kit_host.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

constexpr zeb_u32 kSide = 4096;
constexpr zeb_u32 kPairs = 256;
constexpr std::int64_t kEvaluations = std::int64_t{kSide} * kSide * kPairs;

// pairs points in the unit square, made as a script would make them.
py::array_t<float> numpy_points(zeb_u32 pairs) {
    py::object generator = py::module_::import("numpy").attr("random").attr("default_rng")(pairs);
    return generator.attr("random")(py::make_tuple(pairs, 2), "dtype"_a = "float32");
}

// The points as the tool reads them: "%.9g" gives back each float exactly.
std::string points_file(const py::array_t<float> &points) {
    const std::string path = "python_bench_points.txt";
    FILE *out = std::fopen(path.c_str(), "w");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    auto xy = points.unchecked<2>();
    for (py::ssize_t i = 0; i < xy.shape(0); ++i) std::fprintf(out, "%.9g %.9g\n", xy(i, 0), xy(i, 1));
    std::fclose(out);
    return path;
}

void BM_PythonRender(benchmark::State &state) {
    py::object render = py::module_::import("vornix").attr("render");
    py::object points = numpy_points(4);
    py::object size = py::make_tuple(1, 1);
    for (auto _ : state) benchmark::DoNotOptimize(render(points, "size"_a = size).ptr());
}

void BM_PythonFunction(benchmark::State &state) {
    py::module_ vornix = py::module_::import("vornix");
    py::object function = vornix.attr("Host")().attr("load")().attr("vornix_render");
    py::object image = vornix.attr("PixelArray")(1, 1);
    py::object points = vornix.attr("FloatArray")(numpy_points(4));
    for (auto _ : state) function(image, points);
}

void BM_CppFunction(benchmark::State &state) {
    vornix::host::Host host;
    vornix::host::Plugin plugin(VORNIX_PLUGIN_PATH);
    if (!plugin.init(host)) throw std::runtime_error("cannot load " VORNIX_PLUGIN_PATH);
    auto image = vornix::host::new_pixel_array(host, 1, 1);
    auto points = vornix::host::new_float_array(host, {0.0f, 0.0f, 1.0f, 0.1f, 0.15f, 1.0f, 0.95f, 0.9f});
    std::vector<_zebargcell> cells(2);
    cells[0].o = image.get();
    cells[1].o = points.get();
    for (auto _ : state) host.call(ZEB_FUNCTION_RENDER, cells);
}

// Images each side draws in a row per iteration; the median of each side's is compared, so
// that neither pays alone for coming to a machine the other just used.
constexpr int kImagesPerTurn = 3;

double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median drawing time the tool reports for kImagesPerTurn images in strips on threads threads.
double tool_seconds(const std::string &points, int threads) {
    const std::string command = std::string(VORNIX_TOOL_PATH) + " --points " + points + " --size " +
                                std::to_string(kSide) + "x" + std::to_string(kSide) + " --kernel band --threads " +
                                std::to_string(threads) + " --bench --repeat " + std::to_string(kImagesPerTurn) +
                                " -o python_bench_tool.png";
    FILE *tool = popen(command.c_str(), "r");
    if (tool == nullptr) throw std::runtime_error("cannot run " + command);
    double seconds = -1;
    char line[256];
    while (std::fgets(line, sizeof line, tool) != nullptr) std::sscanf(line, "draw %lf s", &seconds);
    if (pclose(tool) != 0 || seconds <= 0) throw std::runtime_error("the tool failed: " + command);
    return seconds;
}

// One image through vornix.render and one by the tool, back to back in alternating order, so
// that both see the shared machine alike; the time is the module's.
void BM_Bands(benchmark::State &state, bool into_out, const std::string &points_path) {
    py::module_ vornix = py::module_::import("vornix");
    py::object render = vornix.attr("render");
    py::object points = numpy_points(kPairs);
    py::object size = py::make_tuple(kSide, kSide);
    py::object out = into_out ? vornix.attr("PixelArray")(kSide, kSide) : py::none();
    if (into_out) render(points, "size"_a = size, "kernel"_a = "band", "out"_a = out);  // touches its memory
    const auto threads = static_cast<int>(state.range(0));
    static bool tool_first = false;
    double tool = 0, module = 0;
    for (auto _ : state) {
        tool_first = !tool_first;
        if (tool_first) tool += tool_seconds(points_path, threads);
        std::vector<double> images;
        for (int i = 0; i < kImagesPerTurn; ++i) {
            const auto start = std::chrono::steady_clock::now();
            render(points, "size"_a = size, "kernel"_a = "band", "threads"_a = threads, "raw"_a = into_out,
                   "out"_a = out);
            images.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        if (!tool_first) tool += tool_seconds(points_path, threads);
        state.SetIterationTime(median_of(images));
        module += median_of(images);
    }
    state.SetItemsProcessed(state.iterations() * kEvaluations);
    state.counters["tool_rate"] = static_cast<double>(kEvaluations) * static_cast<double>(state.iterations()) / tool;
    state.counters["vs_tool"] = tool / module;
}

}  // namespace

int main(int argc, char **argv) {
    py::scoped_interpreter interpreter;
    py::module_::import("sys").attr("path").attr("insert")(0, VORNIX_PYTHON_MODULE_DIR);
    const std::string points = points_file(numpy_points(kPairs));
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // The first large picture of a process costs more (the kernel gathers its first huge
    // pages); the tool draws its images after allocating them, so the module warms up too.
    py::module_::import("vornix").attr("render")(numpy_points(kPairs), "size"_a = py::make_tuple(kSide, kSide),
                                                 "kernel"_a = "band");

    benchmark::RegisterBenchmark("Call/python_render_1x1", BM_PythonRender);
    benchmark::RegisterBenchmark("Call/python_function_1x1", BM_PythonFunction);
    benchmark::RegisterBenchmark("Call/cpp_function_1x1", BM_CppFunction);
    for (bool into_out : {false, true})
        benchmark::RegisterBenchmark(into_out ? "Bands/module_out" : "Bands/module", BM_Bands, into_out, points)
            ->DenseRange(1, cores)
            ->Iterations(1)
            ->UseManualTime();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
