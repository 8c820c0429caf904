/*
 * Derives the model's constants and a band of profile rings from the microscope and sampling, then
 * scores model parameters by how well the model correlates with the borrowed Profile over that
 * band. SetParameters must run first, since ProfileCorrelation reads the fields it derives;
 * MainFunc wraps that score as the objective the Powell minimiser drives.
 */
#include "ctf/CTF.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ctf/RingBackground.h"

namespace {

// Profile index of the frequency 1/resolution, within [0, half]; -1 when the resolution is not usable.
int32_t RingOf(float resolution, float frequencyStep, int32_t half) {
    if (!std::isfinite(resolution) || resolution <= 0.0f) return -1;
    // Example: 30 A with a step of 1/1024 gives ring 34.13, cut to 34; 6 A gives 170; 0.5 A gives
    // 2048, clamped to half.
    const float ring = (1.0f / resolution) / frequencyStep;
    // The negated test also turns a NaN ring into -1.
    if (!(ring >= 0.0f)) return -1;
    return ring >= static_cast<float>(half) ? half : static_cast<int32_t>(ring);
}

}  // namespace

void CCTF::SetParameters(float kV, float csMillimetres, float amplitudeWeight, float pixelSize,
                         int32_t imageSize, float resolution1, float resolution2) {
    Voltage = kV * 1000.0f;
    Cs = csMillimetres * 1.0e7f;
    const double v = Voltage;
    // At 300 kV: 300000 + 0.9785e-6 x 9e10 = 388065, whose root is about 622.9, so the wavelength
    // is about 0.0197 A; the sum is taken in double.
    Wavelength = static_cast<float>(12.26 / std::sqrt(v + v * v * 0.9785 / 1.0e6));
    PhaseWeight = std::sqrt(1.0f - amplitudeWeight * amplitudeWeight);
    AmplitudeWeight = amplitudeWeight;
    PixelSize = pixelSize;
    ImageSize = imageSize;
    FrequencyStep = 1.0f / (pixelSize * static_cast<float>(imageSize));
    PiLambda = std::numbers::pi_v<float> * Wavelength;
    HalfCsLambda2 = 0.5f * Cs * Wavelength * Wavelength;

    FirstRing = 0;
    EndRing = 0;
    // A zero image size, or a zero or negative pixel size that makes the step infinite or
    // negative, leaves the band empty at [0, 0).
    if (imageSize <= 0 || !std::isfinite(FrequencyStep) || FrequencyStep <= 0.0f) return;
    const int32_t half = imageSize / 2;
    const int32_t first = RingOf(resolution1, FrequencyStep, half);
    const int32_t end = RingOf(resolution2, FrequencyStep, half);
    // One unusable limit empties the band even when the other is valid.
    if (first < 0 || end < 0) return;
    FirstRing = std::min(first, end);
    EndRing = std::max(first, end);
}

float CCTF::MainFunc(float* parameters) {
    // 100 lies above any finite negated correlation, which is within [-1, 1].
    if (Mode != 1) return 100.0f;
    return -ProfileCorrelation(parameters[0], parameters[1], parameters[2], parameters[3] / 100000.0f);
}

float CCTF::CTFValue(float g, float defocus) const {
    const float g2 = g * g;
    const float chi = PiLambda * g2 * (defocus - HalfCsLambda2 * g2);
    return -(PhaseWeight * std::sin(chi) + AmplitudeWeight * std::cos(chi));
}

float CCTF::ProfileCorrelation(float defocus, float envelopeB, float focalSpread,
                               float illuminationAngle) const {
    if (Profile == nullptr) return std::nanf("");
    const int32_t rings = std::max(0, ImageSize / 2 + 1);
    const bool filtered = BackgroundReach >= 0;
    // Rings of the model that the band and, when filtered, the background windows of its rings take in.
    const int32_t from = filtered ? std::max(0, FirstRing - kBackgroundRingsBelow) : FirstRing;
    // Example: band [34, 170) with reach 6 fills rings 28 to 175, so the windows of rings 34 and
    // 169 see model values; every other ring stays 0.
    const int32_t to = filtered ? std::min(rings - 1, EndRing - 1 + BackgroundReach) : EndRing - 1;
    const float piAlpha = std::numbers::pi_v<float> * illuminationAngle;
    const float csLambda2 = Cs * Wavelength * Wavelength;
    std::vector<float> model(static_cast<size_t>(rings), 0.0f);
    for (int32_t i = from; i <= to; ++i) {
        const float g = static_cast<float>(i) * FrequencyStep;
        const float g2 = g * g;
        const float ctf = CTFValue(g, defocus);
        const float temporal = PiLambda * focalSpread * g2;
        const float spatial = piAlpha * g * (defocus + csLambda2 * g2);
        const float envelope =
            std::exp(-0.5f * envelopeB * g2 - 0.5f * temporal * temporal - spatial * spatial);
        // Filtered, the model is the power E^2 ctf^2 the spectrum shows: the running background takes the
        // place of the offset 0.5 E^2, whose slope under the window would otherwise stay in the model alone.
        model[i] = envelope * envelope * (filtered ? ctf * ctf : ctf * ctf - 0.5f);
    }
    double sumDM = 0.0, sumDD = 0.0, sumMM = 0.0;
    // No means are taken off, so the -0.5 offset is what centres the unfiltered model on zero; an
    // empty band or an all-zero profile gives 0/0, not a number.
    for (int32_t i = FirstRing; i < EndRing; ++i) {
        const float d = Profile[i];
        const float m =
            filtered ? model[i] - RingBackground(model.data(), i, rings, BackgroundReach) : model[i];
        sumDM += static_cast<double>(d) * m;
        sumDD += static_cast<double>(d) * d;
        sumMM += static_cast<double>(m) * m;
    }
    return static_cast<float>(sumDM / std::sqrt(sumDD * sumMM));
}
