/*
 * Refines a defocus by minimising the negated spectrum correlation over the mean and the two
 * astigmatism terms, which are divided by 1000 to give the search similar step sizes. Principal
 * turns the two terms into the two principal defoci and the angle of the larger one.
 */
#include "outside/ctffind3/AstigmaticFit.h"

#include <cmath>
#include <numbers>

// Negating lets the minimiser maximise the correlation.
float AstigmaticFit::MainFunc(float* parameters) {
    return -fit_.Correlation(
        {parameters[0] * kParameterScale, parameters[1] * kParameterScale, parameters[2] * kParameterScale});
}

AstigmaticResult AstigmaticFit::Refine(const Defocus& start) {
    SetDimension(3);
    Tolerance = 1.0e-4f;
    // A mean of 20000 A starts the search at 20.
    float point[3] = {start.mean / kParameterScale, start.ax / kParameterScale, start.ay / kParameterScale};
    float value = 0.0f;
    // A failed or non-finite minimisation returns a result with found false.
    if (!Minimize(point, &value) || !std::isfinite(value)) return {};
    return {
        true, {point[0] * kParameterScale, point[1] * kParameterScale, point[2] * kParameterScale}, -value};
}

PrincipalDefoci Principal(const Defocus& defocus) {
    const float amplitude = std::hypot(defocus.ax, defocus.ay);
    float angle = 0.5f * std::atan2(defocus.ay, defocus.ax) * 180.0f / std::numbers::pi_v<float>;
    // ax = 0, ay = -1 gives atan2 = -pi, so -90 degrees, which becomes 90 to stay in (-90, 90].
    if (angle <= -90.0f) angle += 180.0f;
    return {defocus.mean + amplitude, defocus.mean - amplitude, angle};
}
