#pragma once

#include <vector>

#include "ctf/CTF.h"
#include "outside/ctffind3/SpectrumBand.h"

// The defocus in direction phi: mean + ax cos(2 phi) + ay sin(2 phi).
struct Defocus {
    float mean = 0.0f;  // A
    float ax = 0.0f;
    float ay = 0.0f;
};

// The correlation of a spectrum's filtered band with the model of its power, filtered alike. The model is
// the squared CTF of a defocus, at first alone, then, after MatchEnvelope, scaled by the smooth factor
// (envelope and specimen spectrum) by which the data's rings swing more or less than the CTF's: a cubic in
// the spatial frequency, fitted to the data. Until then each side is scaled to its own running spread, as
// the bare CTF swings unlike the data; once the model swings like the data, and the band holds enough
// zeros of the CTF for the cubic to follow that swing, both keep the size of their swings, which tells
// where the rings lie as well. The correlation is then weighted as well: the scatter of an averaged power
// spectrum grows with the power, so each pixel counts as one over the square of the power that the fit
// predicts there, and the zeros of the CTF, where the data scatter least, count most.
class SpectrumFit {
public:
    // model: set up (SetParameters) for the spectrum's box; power: TileSpectrum layout.
    SpectrumFit(const CCTF& model, const std::vector<double>& power);

    // In [-1, 1]; not a number for a spectrum without any spread in the band.
    float Correlation(const Defocus& defocus) const;

    // Takes the factor whose model at defocus, less its running background, comes closest to the data's
    // (least squares, each pixel weighted by one over the data's running variance), and the weights from
    // the power that model predicts; whether the swings keep their size follows from the zeros of the CTF
    // in the band at defocus. Keeps the factor and the weights it has when the data give none.
    void MatchEnvelope(const Defocus& defocus);

    // The defocus change that moves the band's outermost ring by a quarter of its period: the scale on
    // which the correlation has a single maximum.
    float QuarterPeriod() const;

private:
    void Model(const Defocus& defocus, std::vector<float>* band) const;
    // The norm of the weighted data.
    void WeighData();

    const CCTF& model_;
    BandFilter filter_;
    std::vector<float> filteredData_;  // per band pixel
    std::vector<float> data_;          // per band pixel: as correlated, filtered or only less the background
    std::vector<float> dataResidual_;  // per filter pixel, less the running background
    std::vector<double> dataSpread_;
    std::vector<double> dataBackground_;  // per filter pixel
    std::vector<double> weight_;          // per band pixel
    double dataNorm_ = 0.0;
    std::vector<float> envelope_;  // per filter pixel
    bool swingsKept_ = false;      // the correlation takes the band less its background, not scaled
};
