#pragma once

#include "ctf/PowellOptimization.h"
#include "outside/ctffind3/SpectrumFit.h"

struct AstigmaticResult {
    bool found = false;
    Defocus defocus;
    float cc = 0.0f;
};

// Refines the mean defocus and the astigmatism against a spectrum's band. The three terms of the defocus
// are the parameters, in units of kParameterScale, so that the search has no wrap-around of the angle.
class AstigmaticFit : public PowellOptimization {
public:
    explicit AstigmaticFit(const SpectrumFit& fit) : fit_(fit) {}

    // Minus the correlation.
    float MainFunc(float* parameters) override;

    AstigmaticResult Refine(const Defocus& start);

private:
    static constexpr float kParameterScale = 1000.0f;

    const SpectrumFit& fit_;
};

// Df1 >= Df2 (A) and the direction of Df1 in degrees in (-90, 90] from the x axis towards increasing rows.
struct PrincipalDefoci {
    float df1;
    float df2;
    float angle;
};
PrincipalDefoci Principal(const Defocus& defocus);
