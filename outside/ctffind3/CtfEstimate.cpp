#include "outside/ctffind3/CtfEstimate.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "ctf/CTF.h"
#include "outside/ctffind3/AstigmaticFit.h"
#include "outside/ctffind3/DefocusSearch.h"
#include "outside/ctffind3/SpectrumFit.h"
#include "outside/ctffind3/TileSpectrum.h"

namespace {

// Fewer band rings than this give no meaningful fit.
constexpr int32_t kMinimumBandRings = 3;
// The search's band ends where a defocus change of this many A moves the rings by a quarter of a period.
constexpr float kSearchQuarterPeriod = 1000.0f;
// Fits of the data's envelope, each followed by a refinement on the whole band.
constexpr int32_t kEnvelopeRounds = 2;

bool UsableNumbers(const CtfFindRequest& r) {
    return std::isfinite(r.csMillimetres) && r.kiloVolts > 0.0f && std::isfinite(r.kiloVolts) &&
           r.amplitudeContrast >= 0.0f && r.amplitudeContrast < 1.0f && std::isfinite(r.defocusLow) &&
           std::isfinite(r.defocusHigh) && std::isfinite(r.defocusStep) && r.defocusStep > 0.0f;
}

// The ring where a quarter period of the CTF's phase takes kSearchQuarterPeriod of defocus.
int32_t SearchEndRing(const CCTF& model) {
    const float g = std::sqrt(0.25f / (model.Wavelength * kSearchQuarterPeriod));
    return static_cast<int32_t>(std::min(g / model.FrequencyStep, static_cast<float>(model.EndRing)));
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

    // The search runs on the band's low part where the band reaches further: there the correlation's
    // maxima are wide enough for its grids, and a large astigmatism cannot hide the true one.
    CCTF searchModel;
    searchModel.SetParameters(request.kiloVolts, request.csMillimetres, request.amplitudeContrast,
                              request.pixelSize, request.box, request.resolutionLow, request.resolutionHigh);
    searchModel.EndRing =
        std::max(std::min(model.EndRing, SearchEndRing(model)), model.FirstRing + kMinimumBandRings);
    const SpectrumFit search(searchModel, power);

    const float low = std::min(request.defocusLow, request.defocusHigh);
    const float high = std::max(request.defocusLow, request.defocusHigh);
    // A maximum just beyond an end of the range belongs to a start within it; one further off is a
    // neighbouring maximum outside the range. The step only spaces the starts and plays no part here.
    const float margin = search.QuarterPeriod();
    auto accepted = [&](const AstigmaticResult& r) {
        return r.found && r.defocus.mean >= low - margin && r.defocus.mean <= high + margin;
    };
    AstigmaticResult best;
    {
        AstigmaticFit refinement(search);
        for (const Defocus& start : StartPoints(search, low, high, request.defocusStep)) {
            const AstigmaticResult refined = refinement.Refine(start);
            if (accepted(refined) && refined.cc > best.cc) best = refined;
        }
    }
    if (!best.found) return false;

    SpectrumFit fit(model, power);
    AstigmaticFit refinement(fit);
    // The data's rings swing with the envelope and the specimen's spectrum, which the model then follows.
    // The factor fitted at the search's defocus still leans on where that put the rings: it is fitted
    // again at the refined defocus.
    for (int32_t round = 0; round < kEnvelopeRounds; ++round) {
        fit.MatchEnvelope(best.defocus);
        const AstigmaticResult matched = refinement.Refine(best.defocus);
        if (!accepted(matched)) break;
        best = matched;
    }
    const PrincipalDefoci principal = Principal(best.defocus);
    *result = {principal.df1, principal.df2, principal.angle, best.cc};
    return true;
}
