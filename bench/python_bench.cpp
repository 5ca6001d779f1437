// Speed of the Python module, from an interpreter embedded here, against the tool.
//
//   Call/python_render_1x1    vornix.render(points, size=(1, 1)): the whole Python path
//   Call/python_function_1x1  plugin.vornix_render(image, points) on ready 1x1 arrays
//   Call/cpp_function_1x1     the same registered call from C++ through the host kit
//   Bands/module/T            vornix.render(..., size=(4096, 4096), kernel="band", threads=T)
//   Bands/module_raw/T        the same with raw=True (no boolean image)
//   Bands/tool/T              vornix-render --kernel band --threads T on the same points; the time
//                             is the drawing time the tool reports (manual time)
//
// Items are pixel-point evaluations. The band runs use 256 points; each iteration is one image.
// Run it from a scratch directory: it writes the points file and the tool's picture there.
#include <benchmark/benchmark.h>
#include <pybind11/embed.h>
#include <pybind11/numpy.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/arrays.h"
#include "host/host.h"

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
    vornix_host::StandInHost host;
    vornix_host::Plugin plugin(VORNIX_PLUGIN_PATH);
    if (!plugin.init(host)) throw std::runtime_error("cannot load " VORNIX_PLUGIN_PATH);
    auto image = vornix_host::new_pixel_array(host, 1, 1);
    auto points = vornix_host::new_float_array(host, {0.0f, 0.0f, 1.0f, 0.1f, 0.15f, 1.0f, 0.95f, 0.9f});
    std::vector<_zebargcell> cells(2);
    cells[0].o = image.get();
    cells[1].o = points.get();
    for (auto _ : state) host.call("vornix_render", cells);
}

void BM_ModuleBands(benchmark::State &state, bool raw) {
    py::object render = py::module_::import("vornix").attr("render");
    py::object points = numpy_points(kPairs);
    py::object size = py::make_tuple(kSide, kSide);
    const auto threads = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            render(points, "size"_a = size, "kernel"_a = "band", "threads"_a = threads, "raw"_a = raw).ptr());
    state.SetItemsProcessed(state.iterations() * kEvaluations);
}

void BM_ToolBands(benchmark::State &state, const std::string &points) {
    const std::string command = std::string(VORNIX_TOOL_PATH) + " --points " + points + " --size " +
                                std::to_string(kSide) + "x" + std::to_string(kSide) + " --kernel band --threads " +
                                std::to_string(state.range(0)) + " --bench --repeat 1 -o python_bench_tool.png";
    for (auto _ : state) {
        FILE *tool = popen(command.c_str(), "r");
        if (tool == nullptr) throw std::runtime_error("cannot run " + command);
        double seconds = -1;
        char line[256];
        while (std::fgets(line, sizeof line, tool) != nullptr) std::sscanf(line, "time %lf s", &seconds);
        if (pclose(tool) != 0 || seconds <= 0) {
            state.SkipWithError("the tool failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kEvaluations);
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
    benchmark::RegisterBenchmark("Bands/module", BM_ModuleBands, false)
        ->DenseRange(1, cores)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Bands/module_raw", BM_ModuleBands, true)
        ->DenseRange(1, cores)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("Bands/tool", BM_ToolBands, points)
        ->DenseRange(1, cores)
        ->Iterations(1)
        ->UseManualTime();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
