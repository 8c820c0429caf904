/*
 * Fits the CTF model's defocus to a radial profile from a series of start points, and turns a
 * padded forward transform into a power spectrum. ScanDefocus refuses an unusable step or range.
 * It then sets up a CCTF with only the defocus free, minimises from each start, and keeps the best
 * correlation not above 1.
 */
#include "talmera4/core/DefocusScan.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ctf/CTF.h"
#include "platform/win/MessageBox.h"

namespace {

void ShowOptimiserMessage(const char* text) {
    win::PostMessageBox(text);
}

}  // namespace

DefocusScanResult ScanDefocus(float* profile, const DefocusFitSettings& settings, ILog& log) {
    // call_once installs the optimiser's message handler a single time, even when scans run on
    // several threads.
    static std::once_flag messagesRouted;
    std::call_once(messagesRouted, [] { SetPowellMessageHandler(ShowOptimiserMessage); });

    DefocusScanResult result;
    // The negated comparison also catches NaN, which compares false. A zero step would repeat the
    // same start up to the count limit.
    if (!(settings.defocusStep > 0.0f) || !std::isfinite(settings.defocusStep)) {
        log.LogErrorF("Defocus step %g A is not usable: the defocus search needs a positive step.",
                      settings.defocusStep);
        return result;
    }
    // The ends may come in either order: low 15000 and high 0 still scans 0 to 15000.
    const float low = std::min(settings.defocusLow, settings.defocusHigh);
    const float high = std::max(settings.defocusLow, settings.defocusHigh);
    if (!std::isfinite(low) || !std::isfinite(high)) {
        log.LogError("The defocus search range is not a pair of numbers.");
        return result;
    }

    CCTF ctf;
    ctf.SetParameters(settings.kV, settings.csMillimetres, settings.amplitudeWeight, settings.pixelSize,
                      settings.imageSize, settings.resolutionLow, settings.resolutionHigh);
    ctf.Mode = 1;
    ctf.SetDimension(4);
    ctf.Profile = profile;
    ctf.BackgroundReach = settings.backgroundReach;
    if (ctf.Dimension <= 0) {
        win::PostMessageBox("Wrong number of MainFunc arguments.");
        return result;
    }
    // Only the defocus (parameter 0) varies. The other three parameters stay at the start values
    // 100, 70 and 0.
    ctf.FreeFlags[0] = 1;
    ctf.FreeFlags[1] = ctf.FreeFlags[2] = ctf.FreeFlags[3] = 0;

    float best = -1.0f;
    float d = low;
    // For example, 0 to 15000 in steps of 1000 gives 16 starts: 0, 1000, ... 15000.
    for (int32_t count = 0; d <= high && count < kMaxDefocusStartPoints; ++count) {
        ctf.ResetDirections();
        float point[4] = {d, 100.0f, 70.0f, 0.0f};
        float value = 0.0f;
        // A failed minimisation scores -100, which never beats the initial -1. Strictly greater
        // keeps the earliest of equal fits, and cc must not exceed 1.
        const float cc = ctf.Minimize(point, &value) ? -value : -100.0f;
        if (cc <= 1.0f && cc > best) {
            best = cc;
            result.valid = true;
            result.defocus = point[0];
            result.correlation = cc;
        }
        d += settings.defocusStep;
    }
    return result;
}

// Writing power k at index k is possible in place because its sources, 2k and 2k+1, are never
// below k. For n = 4 this gives 12 values, each divided by 12.
void TransformToPower(double* transform, int32_t n) {
    const size_t values = static_cast<size_t>(n) * static_cast<size_t>(n / 2 + 1);
    const double norm = static_cast<double>(n) * static_cast<double>(n / 2 + 1);
    for (size_t k = 0; k < values; ++k) {
        const double re = transform[2 * k], im = transform[2 * k + 1];
        transform[k] = (re * re + im * im) / norm;
    }
    // Zeroes the zero-frequency term.
    if (values > 0) transform[0] = 0.0;
}
