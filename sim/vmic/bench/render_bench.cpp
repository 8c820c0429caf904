// Image synthesis of the virtual microscope, beside a bare forward and backward FFT of the same size.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <vector>

#include "sim/vmic/Cameras.h"
#include "sim/vmic/Microscope.h"

namespace {

// A full unbinned frame covering columns and rows 0 to side - 1, with left and top kept at their
// defaults.
CameraCommand EmCommand(int side) {
    CameraCommand command;
    command.exposureMs = 500;
    command.right = side - 1;
    command.bottom = side - 1;
    command.binX = command.binY = 1;
    return command;
}

void BM_EmImage4096(benchmark::State& state) {
    vmic::Microscope microscope;
    vmic::Snapshot snapshot = microscope.snapshot();
    // The benchmark argument is the tilt in degrees; 0 and 40 are registered below.
    snapshot.tiltDeg = static_cast<double>(state.range(0));
    const vmic::EmCamera camera(microscope.config());
    uint64_t frame = 0;
    // Each iteration passes a new frame number, and DoNotOptimize keeps the rendered image from
    // being discarded.
    for (auto _ : state) benchmark::DoNotOptimize(camera.render(snapshot, EmCommand(4096), frame++));
}
BENCHMARK(BM_EmImage4096)->Arg(0)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FftPair4096(benchmark::State& state) {
    const int side = 4096;
    auto* real = fftwf_alloc_real(size_t{side} * side);
    // A real-to-complex transform of side by side values needs side * (side / 2 + 1) complex
    // outputs.
    auto* spectrum = fftwf_alloc_complex(size_t{side} * (side / 2 + 1));
    // FFTW_ESTIMATE plans without trial runs, so planning is quick and the input is filled only
    // afterwards.
    fftwf_plan forward = fftwf_plan_dft_r2c_2d(side, side, real, spectrum, FFTW_ESTIMATE);
    fftwf_plan backward = fftwf_plan_dft_c2r_2d(side, side, spectrum, real, FFTW_ESTIMATE);
    std::fill(real, real + size_t{side} * side, 1.0f);
    for (auto _ : state) {
        // The backward transform consumes the spectrum, but the forward transform rebuilds it on
        // each iteration.
        fftwf_execute(forward);
        fftwf_execute(backward);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(real);
    fftwf_free(spectrum);
}
BENCHMARK(BM_FftPair4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// A live view's frames: of a microscope that stands still, after each diffraction-shift change (search
// mode) and after each stage move.
enum TvChange { kNothing, kBeamShift, kStage };

void BM_TvFrame(benchmark::State& state) {
    vmic::Microscope microscope;
    vmic::Snapshot snapshot = microscope.snapshot();
    // The first argument is the low-dose mode and the second is which value changes between
    // frames.
    snapshot.lowDoseMode = static_cast<int32_t>(state.range(0));
    const auto change = static_cast<TvChange>(state.range(1));
    const vmic::TvCamera camera(microscope.config());
    CameraCommand command;
    command.exposureMs = 50;
    command.right = command.bottom = 1023;
    command.binX = command.binY = 2;
    uint64_t frame = 0;
    for (auto _ : state) {
        // Each frame sees a snapshot that differs from the previous one only in the chosen value.
        if (change == kBeamShift) snapshot.diffShiftX += 1.6e-6;
        if (change == kStage) snapshot.stageX += 1e-9;
        benchmark::DoNotOptimize(camera.render(snapshot, command, frame++));
    }
}
// The beam-shift variant is registered only for low-dose mode 0.
BENCHMARK(BM_TvFrame)
    ->Args({0, kNothing})
    ->Args({0, kBeamShift})
    ->Args({0, kStage})
    ->Args({1, kNothing})
    ->Args({1, kStage})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
