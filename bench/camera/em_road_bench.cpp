// One acquire-correct-display-save cycle of a 4096 x 4096 image against camsim, module by module: the EM
// camera run (transfer, statistics, microscope labels), the flat-field correction, the display, the save in
// both formats; beside them, baselines of the same work done plainly (a float loop, one fwrite).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/win/ProgramFolder.h"
#include "sim/camsim/VirtualInstrument.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFlatField.h"
#include "talmera4/core/FSaveImage.h"
#include "talmera4/core/FShowImage.h"
#include "talmera4/core/TemClient.h"

namespace {

constexpr int kSide = 4096;
constexpr size_t kPixels = size_t{kSide} * kSide;

// The five-module road wired to the virtual microscope, with flat references of the image's size and a
// folder of its own for the saved files.
struct Road {
    Road()
        : instrument(vmic::Config(), Reusing()),
          em(context),
          flatField(context),
          show(context),
          save(context) {
        folder = std::filesystem::temp_directory_path() / ("em_road_bench_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        win::SetProgramFolder(folder.string(), nullptr);
        context.Camera = &camera;
        context.Tem = &tem;
        instrument.attach(camera, tem);
        em.Init();
        em.RegionRight = em.RegionBottom = kSide - 1;
        flatField.Init();
        flatField.DarkRef.assign(kPixels, 2.0f);
        flatField.GainRef.assign(kPixels, 1.01f);
        flatField.DarkNx = flatField.DarkNy = flatField.GainNx = flatField.GainNy = kSide;
        show.Init();
        save.Init();
        save.Enable = 0;
        std::strcpy(save.Folder, folder.c_str());
    }
    ~Road() { std::filesystem::remove_all(folder); }
    static vmic::CameraServerOptions Reusing() {
        vmic::CameraServerOptions options;
        options.reuseEmImages = true;  // camsim renders once; the runs measure the road, not the renderer
        return options;
    }
    static bool Run(CFunction& module) { return module.Start() && module.DoneEvent.Wait(); }
    void RemoveSaved() {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry);
    }

    vmic::VirtualInstrument instrument;
    ModuleContext context;
    CCameraClient camera;
    CTemClient tem;
    CFEMCam em;
    CFFlatField flatField;
    CFShowImage show;
    CFSaveImage save;
    std::filesystem::path folder;
};

// One road for every benchmark, so that camsim renders its image once.
Road* gRoad = nullptr;

void BM_EmCameraRun(benchmark::State& state) {
    Road& road = *gRoad;
    if (!Road::Run(road.em)) state.SkipWithError("no image");
    for (auto _ : state) {
        if (!Road::Run(road.em) || road.camera.RequestFailed) state.SkipWithError("EM run failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 4));
}
BENCHMARK(BM_EmCameraRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlatFieldRun(benchmark::State& state) {
    Road& road = *gRoad;
    Road::Run(road.em);
    for (auto _ : state) Road::Run(road.flatField);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_FlatFieldRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The correction as a plain single-precision loop.
void BM_FloatCorrectionBaseline(benchmark::State& state) {
    std::vector<float> image(kPixels, 30.0f), dark(kPixels, 2.0f), gain(kPixels, 1.01f);
    for (auto _ : state) {
        for (size_t k = 0; k < kPixels; ++k) image[k] = (image[k] - dark[k]) * gain[k];
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_FloatCorrectionBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ShowImageRun(benchmark::State& state) {
    Road& road = *gRoad;
    Road::Run(road.em);
    for (auto _ : state) Road::Run(road.show);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_ShowImageRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveImageRun(benchmark::State& state) {
    Road& road = *gRoad;
    Road::Run(road.em);
    road.save.Format = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        Road::Run(road.save);
        state.PauseTiming();
        road.RemoveSaved();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * kPixels * (state.range(0) == 1 ? 4 : 2)));
}
BENCHMARK(BM_SaveImageRun)
    ->Arg(CFSaveImage::FormatShort)
    ->Arg(CFSaveImage::FormatFloat)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The float file written in one fwrite.
void BM_FileWriteBaseline(benchmark::State& state) {
    Road& road = *gRoad;
    std::vector<float> image(kPixels, 30.0f);
    const auto path = road.folder / "baseline.mrc";
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        char header[1024] = {};
        std::fwrite(header, 1, sizeof header, file);
        std::fwrite(image.data(), sizeof(float), kPixels, file);
        std::fclose(file);
        state.PauseTiming();
        road.RemoveSaved();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPixels * 4));
}
BENCHMARK(BM_FileWriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// The acquire sequence and the save, one after another as the ribbon runs them.
void BM_WholeCycle(benchmark::State& state) {
    Road& road = *gRoad;
    road.save.Format = CFSaveImage::FormatShort;
    Road::Run(road.em);
    for (auto _ : state) {
        Road::Run(road.em);
        Road::Run(road.flatField);
        Road::Run(road.show);
        Road::Run(road.save);
        state.PauseTiming();
        road.RemoveSaved();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WholeCycle)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    auto road = std::make_unique<Road>();
    gRoad = road.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
