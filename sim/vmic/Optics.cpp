/*
 * Evaluates the contrast transfer function with everything in angstroms. The wavelength follows
 * from the high tension, and CtfModel::of converts Cs from millimetres. chi, ctf, envelope and
 * zeroFrequency all read that one model.
 */
#include "sim/vmic/Optics.h"

#include <cmath>
#include <numbers>

namespace vmic {

double ElectronWavelength(double volts) {
    return 12.26 / std::sqrt(volts + 0.9785e-6 * volts * volts);
}

CtfModel CtfModel::of(const Config& config, int16_t highTensionKv) {
    CtfModel model;
    model.wavelength = ElectronWavelength(highTensionKv * 1000.0);
    // 1 mm is 1e7 A.
    model.cs = config.csMm * 1e7;
    model.amplitudeContrast = config.amplitudeContrast;
    model.bFactor = config.bFactor;
    model.focalSpread = config.focalSpread;
    return model;
}

double CtfModel::chi(double g2, double defocus) const {
    return std::numbers::pi * wavelength * g2 * (defocus - 0.5 * cs * wavelength * wavelength * g2);
}

double CtfModel::ctf(double g2, double defocus) const {
    const double w = amplitudeContrast;
    const double x = chi(g2, defocus);
    return -(std::sqrt(1.0 - w * w) * std::sin(x) + w * std::cos(x));
}

double CtfModel::envelope(double g2) const {
    const double temporal = std::numbers::pi * wavelength * focalSpread * g2;
    return std::exp(-0.5 * bFactor * g2 - 0.5 * temporal * temporal);
}

// The CTF vanishes where sqrt(1 - w^2) sin chi = -w cos chi, i.e. chi = n pi - atan(w / sqrt(1 - w^2)); chi
// is a quadratic in g^2, solved for its smaller root.
double CtfModel::zeroFrequency(int n, double defocus) const {
    const double w = amplitudeContrast;
    const double target = n * std::numbers::pi - std::atan2(w, std::sqrt(1.0 - w * w));
    const double a = -0.5 * std::numbers::pi * wavelength * cs * wavelength * wavelength;
    const double b = std::numbers::pi * wavelength * defocus;
    // With Cs zero, chi is linear in g^2, so the zero lies at g^2 = target / b, and only for
    // positive defocus.
    if (a == 0.0) return b > 0.0 ? std::sqrt(target / b) : 0.0;
    const double discriminant = b * b + 4.0 * a * target;
    // A negative discriminant means chi never climbs as high as the target.
    if (discriminant < 0.0) return 0.0;
    // For positive Cs, a is negative, so this root is the first zero reached as g grows.
    const double g2 = (-b + std::sqrt(discriminant)) / (2.0 * a);
    return g2 > 0.0 ? std::sqrt(g2) : 0.0;
}

}  // namespace vmic
