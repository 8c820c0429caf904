#pragma once

#include "ctf/CTF.h"
#include "ctf/PowellOptimization.h"
#include "outside/ctffind3/SpectrumBand.h"

struct AstigmaticResult {
    bool found = false;
    float df1 = 0.0f;  // A, Df1 >= Df2
    float df2 = 0.0f;
    float angle = 0.0f;  // degrees in (-90, 90], direction of Df1 from the x axis towards increasing rows
    float cc = 0.0f;
};

// Refines the mean defocus and the astigmatism against the two-dimensional band of a prepared spectrum.
// The defocus in direction phi is mean + ax cos(2 phi) + ay sin(2 phi); the three are the parameters, in
// units of kParameterScale, so that the search has no wrap-around of the angle.
class AstigmaticFit : public PowellOptimization {
public:
    AstigmaticFit(const CCTF& model, const PreparedSpectrum& spectrum);

    // Minus the correlation of the band data with the squared CTF, both without their smooth radial part.
    float MainFunc(float* parameters) override;

    AstigmaticResult Refine(float startDefocus);

private:
    static constexpr float kParameterScale = 1000.0f;

    const CCTF& model_;
    const PreparedSpectrum& spectrum_;
    double dataNorm_ = 0.0;
};
