#include "outside/ctffind3/CtfEstimate.h"

#include <cmath>
#include <vector>

#include "ctf/CTF.h"
#include "outside/ctffind3/AstigmaticFit.h"
#include "outside/ctffind3/DefocusSearch.h"
#include "outside/ctffind3/SpectrumBand.h"
#include "outside/ctffind3/TileSpectrum.h"

namespace {

// Fewer band rings than this give no meaningful fit.
constexpr int32_t kMinimumBandRings = 3;

bool UsableNumbers(const CtfFindRequest& r) {
    return std::isfinite(r.csMillimetres) && r.kiloVolts > 0.0f && std::isfinite(r.kiloVolts) &&
           r.amplitudeContrast >= 0.0f && r.amplitudeContrast < 1.0f && std::isfinite(r.defocusLow) &&
           std::isfinite(r.defocusHigh) && std::isfinite(r.defocusStep) && r.defocusStep > 0.0f;
}

}  // namespace

bool EstimateCtf(const CtfFindRequest& request, CtfFindResult* result, float* spectrum) {
    *result = CtfFindResult{};
    const std::vector<double> power = AverageTilePower(request.image, request.nx, request.ny, request.box);
    CentredLogSpectrum(power, request.box, spectrum);
    if (!UsableNumbers(request)) return false;

    CCTF model;
    model.SetParameters(request.kiloVolts, request.csMillimetres, request.amplitudeContrast,
                        request.pixelSize, request.box, request.resolutionLow, request.resolutionHigh);
    if (model.EndRing - model.FirstRing < kMinimumBandRings) return false;

    PreparedSpectrum prepared =
        PrepareSpectrum(power, request.box, model.FrequencyStep, model.FirstRing, model.EndRing);
    const DefocusSearchResult radial = SearchDefocus(model, prepared.profile.data(), request.defocusLow,
                                                     request.defocusHigh, request.defocusStep);
    if (!radial.found) return false;

    AstigmaticFit fit(model, prepared);
    const AstigmaticResult astigmatic = fit.Refine(radial.defocus);
    if (!astigmatic.found) return false;
    *result = {astigmatic.df1, astigmatic.df2, astigmatic.angle, astigmatic.cc};
    return true;
}
