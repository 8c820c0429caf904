// The CTF library's fits over a grid of synthetic images of known defocus, astigmatism and dose, each image
// fitted with several search settings, and those within Orvane's default range by the reference fit that
// knows their spectrum. Prints one line per fit:
//   setting dose defocus astigmatism angle df1 df2 angast cc
// where defocus is the mean of the two true principal defoci and astigmatism their difference (A); the
// reference ("reference") has no cc and prints 0.
//   ctffind3_accuracy [--quick]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "outside/ctffind3/CtfFind3.h"
#include "outside/ctffind3/bench/ReferenceFit.h"
#include "testsupport/SyntheticImage.h"

namespace {

struct Setting {
    const char* name;
    float resolutionHigh;
    float low, high, step;
};

// Res Min of every setting (A).
constexpr float kResolutionLow = 200.0f;
// Orvane's defaults (kSettings[kDefault]), the finest and a coarse step on the same range, and ranges that
// cover the whole grid.
constexpr size_t kDefault = 0;
const Setting kSettings[] = {
    {"default", 10.0f, 10000.0f, 30000.0f, 500.0f},  {"finest", 10.0f, 10000.0f, 30000.0f, 20.0f},
    {"coarse", 10.0f, 10000.0f, 30000.0f, 25000.0f}, {"wide", 10.0f, 4000.0f, 45000.0f, 500.0f},
    {"wide-6A", 6.0f, 4000.0f, 45000.0f, 500.0f},
};

struct Image {
    double dose, defocus, astigmatism, angle;
};

std::vector<Image> Grid(bool quick) {
    const std::vector<double> doses = quick ? std::vector<double>{20.0} : std::vector<double>{20.0, 80.0};
    const std::vector<double> defoci =
        quick ? std::vector<double>{8000, 20000, 30000}
              : std::vector<double>{5000, 8000, 10000, 15000, 20000, 25000, 30000, 35000, 40000};
    const std::vector<double> astigmatisms =
        quick ? std::vector<double>{0, 2000} : std::vector<double>{0, 500, 1000, 2000};
    const std::vector<double> angles = quick ? std::vector<double>{30} : std::vector<double>{0, 30, 75, 120};
    std::vector<Image> grid;
    for (double dose : doses)
        for (double defocus : defoci)
            for (double astigmatism : astigmatisms)
                for (double angle : angles) {
                    grid.push_back({dose, defocus, astigmatism, angle});
                    if (astigmatism == 0.0) break;
                }
    return grid;
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::vector<Image> grid = Grid(quick);
    std::mutex lock;  // the image maker's FFTW planner and the output
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t n = next++; n < grid.size(); n = next++) {
            const Image& image = grid[n];
            SyntheticCtf settings;
            settings.df1 = image.defocus + 0.5 * image.astigmatism;
            settings.df2 = image.defocus - 0.5 * image.astigmatism;
            settings.angleDegrees = image.angle;
            settings.dose = image.dose;
            settings.phaseObject = true;
            settings.seed = static_cast<uint32_t>(n + 1);
            std::vector<float> pixels;
            {
                std::lock_guard guard(lock);
                pixels = MakeSyntheticImage(settings);
            }
            for (const Setting& s : kSettings) {
                const int32_t nx = settings.nx, ny = settings.ny, box = 128, flag = 1;
                const float cs = 2.12f, kv = 200.0f, wgh = 0.07f, mag = 100000.0f, pixel = 29.48f,
                            resolutionLow = kResolutionLow;
                float df1 = 0, df2 = 0, angast = 0, cc = 0;
                std::vector<float> spectrum(static_cast<size_t>(box) * box);
                CTFFIND3(pixels.data(), &nx, &ny, &cs, &kv, &wgh, &mag, &pixel, &box, &resolutionLow,
                         &s.resolutionHigh, &s.low, &s.high, &s.step, &df1, &df2, &angast, &cc, &flag,
                         spectrum.data());
                std::lock_guard guard(lock);
                std::printf("%s %g %g %g %g %.1f %.1f %.2f %.4f\n", s.name, image.dose, image.defocus,
                            image.astigmatism, image.angle, df1, df2, angast, cc);
                std::fflush(stdout);
            }
            const Setting& range = kSettings[kDefault];
            if (image.defocus < range.low || image.defocus > range.high) continue;
            const ReferenceResult reference =
                ReferenceFit(settings, pixels, kResolutionLow, range.resolutionHigh, lock);
            std::lock_guard guard(lock);
            std::printf("reference %g %g %g %g %.1f %.1f %.2f 0\n", image.dose, image.defocus,
                        image.astigmatism, image.angle, reference.found ? reference.df1 : 0.0f,
                        reference.found ? reference.df2 : 0.0f, reference.angle);
            std::fflush(stdout);
        }
    };
    const unsigned workers = std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
    return 0;
}
