#include "outside/ctffind3/DefocusSearch.h"

#include <algorithm>
#include <cmath>

namespace {

// Envelope and focal spread of the radial model, fixed during the scan.
constexpr float kEnvelopeB = 100.0f;
constexpr float kFocalSpread = 70.0f;

}  // namespace

DefocusSearchResult SearchDefocus(CCTF& model, float* profile, float low, float high, float step) {
    if (low > high) std::swap(low, high);
    step = std::max(step, (high - low) / static_cast<float>(kMaxStartPoints - 1));
    model.Mode = 1;
    model.SetDimension(4);
    model.Profile = profile;
    const uint8_t flags[4] = {1, 0, 0, 0};
    std::copy(flags, flags + 4, model.FreeFlags);

    DefocusSearchResult best;
    for (int32_t i = 0; i < kMaxStartPoints; ++i) {
        const float start = low + static_cast<float>(i) * step;
        if (start > high) break;
        model.ResetDirections();
        float point[4] = {start, kEnvelopeB, kFocalSpread, 0.0f};
        float value = 0.0f;
        if (!model.Minimize(point, &value)) continue;
        const float cc = -value;
        if (point[0] < low - step || point[0] > high + step || cc > 1.0f || cc <= best.cc) continue;
        best = {true, point[0], cc};
    }
    return best;
}
