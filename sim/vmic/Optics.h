#pragma once

#include <cstdint>

#include "sim/vmic/Config.h"

namespace vmic {

// Relativistic electron wavelength in angstroms: 12.26 / sqrt(V + 0.9785e-6 V^2).
double ElectronWavelength(double volts);

// The contrast transfer function with its envelope; spatial frequencies in 1/A, defocus in A (underfocus
// positive).
struct CtfModel {
    double wavelength = 0.0;
    double cs = 0.0;  // A
    double amplitudeContrast = 0.0;
    double bFactor = 0.0;
    double focalSpread = 0.0;

    static CtfModel of(const Config& config, int16_t highTensionKv);

    // chi = pi lambda g^2 (df - Cs lambda^2 g^2 / 2)
    double chi(double g2, double defocus) const;
    // -(sqrt(1 - w^2) sin chi + w cos chi)
    double ctf(double g2, double defocus) const;
    // exp(-B g^2 / 2) exp(-(pi lambda Delta g^2)^2 / 2)
    double envelope(double g2) const;
    // Spatial frequency of the n-th zero of the CTF, n >= 1, or 0 when there is none.
    double zeroFrequency(int n, double defocus) const;
};

}  // namespace vmic
