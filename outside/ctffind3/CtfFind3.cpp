/*
 * Exports the C entry point that takes every argument by pointer, checks the pointers and the box
 * size, and runs one CTF estimate. It converts the detector pixel and magnification to A per pixel
 * and passes a scratch spectrum when the caller gave none. Every failure, a thrown exception
 * included, leaves zero results and a zero spectrum. It writes the four results only to the output
 * pointers that are non-null.
 */
#include "outside/ctffind3/CtfFind3.h"

#include <algorithm>
#include <vector>

#include "outside/ctffind3/CtfEstimate.h"

namespace {

// Smaller tiles hold too few rings for a fit.
constexpr int32_t kMinimumBox = 8;

}  // namespace

// Argument 19 carries no meaning for this estimator and is not read. Without a fit (a tile larger than the
// image, unusable numbers, a featureless image) the four results are 0 and the spectrum is the image's
// spectrum when it could be computed, zeros otherwise.
extern "C" __attribute__((visibility("default"))) void CTFFIND3(
    const float* image, const int32_t* nx, const int32_t* ny, const float* csMillimetres,
    const float* kiloVolts, const float* amplitudeContrast, const float* magnification,
    const float* detectorPixelMicrometres, const int32_t* box, const float* resolutionLow,
    const float* resolutionHigh, const float* defocusLow, const float* defocusHigh, const float* defocusStep,
    float* df1, float* df2, float* angast, float* cc, const int32_t*, float* spectrum) {
    CtfFindResult result;
    // The result pointers and the spectrum may be null; every input must be present.
    const bool complete = image != nullptr && nx != nullptr && ny != nullptr && csMillimetres != nullptr &&
                          kiloVolts != nullptr && amplitudeContrast != nullptr && magnification != nullptr &&
                          detectorPixelMicrometres != nullptr && box != nullptr && resolutionLow != nullptr &&
                          resolutionHigh != nullptr && defocusLow != nullptr && defocusHigh != nullptr &&
                          defocusStep != nullptr;
    // A missing or non-positive box gives a zero spectrum size, so the zero fills below write
    // nothing.
    const int32_t side = box != nullptr ? *box : 0;
    const size_t spectrumSize = side > 0 ? static_cast<size_t>(side) * static_cast<size_t>(side) : 0;
    try {
        // nx and ny are read only once complete has confirmed they are non-null.
        if (complete && side >= kMinimumBox && side <= *nx && side <= *ny) {
            // When the caller gave no spectrum, the estimate writes into this local buffer
            // instead; otherwise it stays empty.
            std::vector<float> scratch(spectrum == nullptr ? spectrumSize : 0);
            // The pixel size is micrometres times 1e4 over magnification, in A: a 14 um pixel at
            // 50000 gives 2.8 A.
            const CtfFindRequest request{image,
                                         *nx,
                                         *ny,
                                         *csMillimetres,
                                         *kiloVolts,
                                         *amplitudeContrast,
                                         *detectorPixelMicrometres * 1.0e4f / *magnification,
                                         side,
                                         *resolutionLow,
                                         *resolutionHigh,
                                         *defocusLow,
                                         *defocusHigh,
                                         *defocusStep};
            // The return value is not needed: EstimateCtf zeros the result itself when it finds no
            // fit.
            EstimateCtf(request, &result, spectrum != nullptr ? spectrum : scratch.data());
        } else if (spectrum != nullptr) {
            std::fill(spectrum, spectrum + spectrumSize, 0.0f);
        }
    } catch (...) {
        result = CtfFindResult{};
        if (spectrum != nullptr) std::fill(spectrum, spectrum + spectrumSize, 0.0f);
    }
    // Each output is written only when its pointer is non-null.
    if (df1 != nullptr) *df1 = result.df1;
    if (df2 != nullptr) *df2 = result.df2;
    if (angast != nullptr) *angast = result.angast;
    if (cc != nullptr) *cc = result.cc;
}
