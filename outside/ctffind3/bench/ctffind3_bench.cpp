// Time of one CTFFIND3 call on synthetic images, beside the baseline of one single-precision transform of
// the whole image.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <map>
#include <vector>

#include "outside/ctffind3/CtfFind3.h"
#include "testsupport/SyntheticImage.h"

namespace {

// Builds each side's synthetic image once and keeps it in a static map, so its making stays
// outside the timed loops; references stay valid because inserting into a std::map never moves
// existing entries.
const std::vector<float>& Image(int32_t side) {
    static std::map<int32_t, std::vector<float>> images;
    auto found = images.find(side);
    if (found == images.end()) {
        SyntheticCtf settings;
        settings.nx = settings.ny = side;
        // These true defoci are the ones the error counters in CtfFind subtract.
        settings.df1 = 20000.0;
        settings.df2 = 18000.0;
        settings.angleDegrees = 30.0;
        settings.phaseObject = true;
        found = images.emplace(side, MakeSyntheticImage(settings)).first;
    }
    return found->second;
}

// Times one CTFFIND3 call per iteration, with range(0) as the image side and range(1) as the tile
// box.
void CtfFind(benchmark::State& state) {
    const int32_t side = static_cast<int32_t>(state.range(0)), box = static_cast<int32_t>(state.range(1));
    const std::vector<float>& image = Image(side);
    const float cs = 2.12f, kv = 200.0f, wgh = 0.07f, mag = 100000.0f, pixel = 29.48f;
    const float resolutionLow = 200.0f, resolutionHigh = 10.0f, low = 10000.0f, high = 30000.0f,
                step = 500.0f;
    const int32_t flag = 1;
    float df1 = 0, df2 = 0, angast = 0, cc = 0;
    std::vector<float> spectrum(static_cast<size_t>(box) * box);
    for (auto _ : state) {
        CTFFIND3(image.data(), &side, &side, &cs, &kv, &wgh, &mag, &pixel, &box, &resolutionLow,
                 &resolutionHigh, &low, &high, &step, &df1, &df2, &angast, &cc, &flag, spectrum.data());
        benchmark::DoNotOptimize(spectrum.data());
    }
    // Counters hold the last iteration's fit less the truth; for example, a fitted df1 of 20150
    // reports 150.
    state.counters["df1_error"] = df1 - 20000.0f;
    state.counters["df2_error"] = df2 - 18000.0f;
    state.counters["angle"] = angast;
    state.counters["cc"] = cc;
}
// ArgsProduct runs all four pairs: sides 1024 and 4096, each with boxes 128 and 256.
BENCHMARK(CtfFind)->ArgsProduct({{1024, 4096}, {128, 256}})->Unit(benchmark::kMillisecond);

void ImageTransform(benchmark::State& state) {
    const int32_t side = static_cast<int32_t>(state.range(0));
    // The image is copied because the plan needs a writable input array.
    std::vector<float> input(Image(side));
    fftwf_complex* output = fftwf_alloc_complex(static_cast<size_t>(side) * (side / 2 + 1));
    fftwf_plan plan = fftwf_plan_dft_r2c_2d(side, side, input.data(), output, FFTW_ESTIMATE);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(output);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(output);
}
BENCHMARK(ImageTransform)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
