#include "outside/ctffind3/AstigmaticFit.h"

#include <cmath>
#include <numbers>
#include <vector>

AstigmaticFit::AstigmaticFit(const CCTF& model, const PreparedSpectrum& spectrum)
    : model_(model), spectrum_(spectrum) {
    for (double value : spectrum.data) dataNorm_ += value * value;
    dataNorm_ = std::sqrt(dataNorm_);
}

float AstigmaticFit::MainFunc(float* parameters) {
    const float mean = parameters[0] * kParameterScale;
    const float ax = parameters[1] * kParameterScale;
    const float ay = parameters[2] * kParameterScale;
    const std::vector<BandPixel>& pixels = spectrum_.pixels;
    const size_t bases = spectrum_.smoothBasis.size();
    std::vector<double> projections(bases, 0.0);
    double dataModel = 0.0, modelModel = 0.0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        const BandPixel& p = pixels[i];
        const float ctf = model_.CTFValue(p.g, mean + ax * p.cos2 + ay * p.sin2);
        const double m = static_cast<double>(ctf) * ctf;
        dataModel += spectrum_.data[i] * m;
        modelModel += m * m;
        for (size_t b = 0; b < bases; ++b) projections[b] += spectrum_.smoothBasis[b][i] * m;
    }
    // The data are already orthogonal to the smooth basis, so only the model's norm needs the projection.
    for (double projection : projections) modelModel -= projection * projection;
    return static_cast<float>(-dataModel / (dataNorm_ * std::sqrt(modelModel)));
}

AstigmaticResult AstigmaticFit::Refine(float startDefocus) {
    SetDimension(3);
    Tolerance = 1.0e-4f;
    float point[3] = {startDefocus / kParameterScale, 0.0f, 0.0f};
    float value = 0.0f;
    if (!Minimize(point, &value) || !std::isfinite(value)) return {};

    const float mean = point[0] * kParameterScale;
    const float ax = point[1] * kParameterScale, ay = point[2] * kParameterScale;
    const float amplitude = std::hypot(ax, ay);
    float angle = 0.5f * std::atan2(ay, ax) * 180.0f / std::numbers::pi_v<float>;
    if (angle <= -90.0f) angle += 180.0f;
    return {true, mean + amplitude, mean - amplitude, angle, -value};
}
