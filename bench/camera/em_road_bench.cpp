// One acquire-correct-display-save cycle of a 4096 x 4096 image against camsim, module by module: the EM
// camera run (transfer, statistics, microscope labels), the flat-field correction, the display, the save in
// both formats; beside them, baselines of the same work done plainly (a float loop, one fwrite). The
// correction, display and save act once on each camera image, so each of their iterations is given a new
// acquisition outside its timing, and a run that the module refused fails its row.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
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

// Counts the rows of the Error channel, where a module says why it did nothing.
class ErrorCountingLog final : public ILog {
public:
    void LogResult(const char*) override {}
    void LogSettingChange(const char*) override {}
    void LogError(const char*) override { ++errors_; }
    uint64_t Errors() const { return errors_; }

private:
    std::atomic<uint64_t> errors_{0};
};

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
        context.Log = &log;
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
    // A new acquisition, outside the timing, for a module that acts once on each camera image.
    bool Acquire(benchmark::State& state) {
        state.PauseTiming();
        const bool acquired = Run(em) && !camera.RequestFailed;
        state.ResumeTiming();
        if (!acquired) state.SkipWithError("EM run failed");
        return acquired;
    }
    // The module's run on that acquisition; false, with the row failed, when it did not run or refused.
    bool RunOnNewImage(benchmark::State& state, CFunction& module) {
        if (!Acquire(state)) return false;
        const uint64_t errorsBefore = log.Errors();
        if (Run(module) && log.Errors() == errorsBefore) return true;
        state.SkipWithError("the module refused the image");
        return false;
    }
    void RemoveSaved() {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry);
    }

    vmic::VirtualInstrument instrument;
    ErrorCountingLog log;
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
    for (auto _ : state) {
        if (!road.RunOnNewImage(state, road.flatField)) break;
    }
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
    for (auto _ : state) {
        if (!road.RunOnNewImage(state, road.show)) break;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPixels));
}
BENCHMARK(BM_ShowImageRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveImageRun(benchmark::State& state) {
    Road& road = *gRoad;
    road.save.Format = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        if (!road.RunOnNewImage(state, road.save)) break;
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
    for (auto _ : state) {
        const uint64_t errorsBefore = road.log.Errors();
        if (!Road::Run(road.em) || road.camera.RequestFailed || !Road::Run(road.flatField) ||
            !Road::Run(road.show) || !Road::Run(road.save) || road.log.Errors() != errorsBefore) {
            state.SkipWithError("a module of the cycle failed or refused");
            break;
        }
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
