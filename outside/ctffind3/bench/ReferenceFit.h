#pragma once

#include <mutex>
#include <vector>

#include "testsupport/SyntheticImage.h"

struct ReferenceResult {
    bool found = false;
    float df1 = 0.0f;    // A
    float df2 = 0.0f;    // A
    float angle = 0.0f;  // degrees, direction of df1
};

// The fit of an estimator that knows a synthetic image's spectrum but for its defocus, astigmatism and two
// scales: what the image itself allows, against which the CTF library's fits are measured. It takes the
// whole image's periodogram (the image is periodic, so it needs no tiles), whose pixels scatter
// exponentially about shot noise plus a scale times the squared transfer, and maximises their exact
// likelihood over the band from resolutionLow to resolutionHigh (A), starting from the truth.
// plannerLock: held while FFTW plans.
ReferenceResult ReferenceFit(const SyntheticCtf& settings, const std::vector<float>& image,
                             float resolutionLow, float resolutionHigh, std::mutex& plannerLock);
