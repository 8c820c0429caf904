#include "outside/ctffind3/SpectrumFit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Terms of the envelope's polynomial in g: 1, g, g^2, g^3 (g scaled to the top of the pixels held). Fewer
// leave a bias of a tenth of a percent where the specimen's spectrum falls steeply below the first ring.
constexpr size_t kEnvelopeTerms = 4;
// The factor never falls below this part of its largest value: the fit may dip below zero where the data
// hold no rings.
constexpr double kEnvelopeFloor = 1.0e-3;
// A pixel's weight counts its predicted power as at least this part of the running background: near the
// zeros of the CTF the prediction leans on the model's exact shape.
constexpr double kPredictedFloor = 0.1;
// Zeros of the CTF within the band from which on the model keeps the size of its swings.
constexpr float kZerosToKeepSwings = 1.5f;

using Normal = std::array<std::array<double, kEnvelopeTerms + 1>, kEnvelopeTerms>;

// Solves the normal equations held as an augmented matrix by elimination with partial pivoting; false when
// they are singular.
bool Solve(Normal normal, std::array<double, kEnvelopeTerms>* solution) {
    constexpr size_t n = kEnvelopeTerms;
    for (size_t column = 0; column < n; ++column) {
        size_t pivot = column;
        for (size_t row = column + 1; row < n; ++row) {
            if (std::fabs(normal[row][column]) > std::fabs(normal[pivot][column])) pivot = row;
        }
        if (!(std::fabs(normal[pivot][column]) > 0.0)) return false;
        std::swap(normal[column], normal[pivot]);
        for (size_t row = column + 1; row < n; ++row) {
            const double factor = normal[row][column] / normal[column][column];
            for (size_t k = column; k <= n; ++k) normal[row][k] -= factor * normal[column][k];
        }
    }
    for (size_t row = n; row-- > 0;) {
        double value = normal[row][n];
        for (size_t k = row + 1; k < n; ++k) value -= normal[row][k] * (*solution)[k];
        (*solution)[row] = value / normal[row][row];
        if (!std::isfinite((*solution)[row])) return false;
    }
    return true;
}

}  // namespace

SpectrumFit::SpectrumFit(const CCTF& model, const std::vector<double>& power)
    : model_(model), filter_(model.ImageSize, model.FrequencyStep, model.FirstRing, model.EndRing) {
    const std::vector<float> values = filter_.Sample(power);
    dataResidual_ = filter_.Residual(values);
    dataBackground_.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) dataBackground_[i] = values[i] - dataResidual_[i];
    filter_.Apply(values, &filteredData_, &dataSpread_);
    data_ = filteredData_;
    weight_.assign(data_.size(), 1.0);
    WeighData();
    envelope_.assign(filter_.Pixels().size(), 1.0f);
}

void SpectrumFit::WeighData() {
    dataNorm_ = 0.0;
    for (size_t i = 0; i < data_.size(); ++i) dataNorm_ += weight_[i] * data_[i] * data_[i];
    dataNorm_ = std::sqrt(dataNorm_);
}

void SpectrumFit::Model(const Defocus& defocus, std::vector<float>* band) const {
    const std::vector<BandPixel>& pixels = filter_.Pixels();
    std::vector<float> values(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const BandPixel& p = pixels[i];
        const float ctf = model_.CTFValue(p.g, defocus.mean + defocus.ax * p.cos2 + defocus.ay * p.sin2);
        values[i] = envelope_[i] * ctf * ctf;
    }
    if (!swingsKept_) {
        filter_.Apply(values, band);
        return;
    }
    const std::vector<float> residual = filter_.Residual(values);
    band->clear();
    for (size_t i = 0; i < residual.size(); ++i) {
        if (filter_.InBand(i)) band->push_back(residual[i]);
    }
}

float SpectrumFit::Correlation(const Defocus& defocus) const {
    std::vector<float> band;
    Model(defocus, &band);
    double dataModel = 0.0, modelModel = 0.0;
    for (size_t i = 0; i < band.size(); ++i) {
        dataModel += weight_[i] * data_[i] * band[i];
        modelModel += weight_[i] * band[i] * band[i];
    }
    return static_cast<float>(dataModel / (dataNorm_ * std::sqrt(modelModel)));
}

void SpectrumFit::MatchEnvelope(const Defocus& defocus) {
    const std::vector<BandPixel>& pixels = filter_.Pixels();
    float top = 0.0f;
    for (const BandPixel& p : pixels) top = std::max(top, p.g);
    // powers[i][j] = (g / top)^j; terms[j]: the squared CTF times that power, less its running background.
    std::vector<std::array<double, kEnvelopeTerms>> powers(pixels.size());
    std::array<std::vector<float>, kEnvelopeTerms> terms;
    for (size_t j = 0; j < kEnvelopeTerms; ++j) {
        std::vector<float> values(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            const BandPixel& p = pixels[i];
            powers[i][j] = j == 0 ? 1.0 : powers[i][j - 1] * (p.g / top);
            const float ctf = model_.CTFValue(p.g, defocus.mean + defocus.ax * p.cos2 + defocus.ay * p.sin2);
            values[i] = static_cast<float>(powers[i][j]) * ctf * ctf;
        }
        terms[j] = filter_.Residual(values);
    }
    Normal normal{};
    for (size_t i = 0; i < pixels.size(); ++i) {
        if (!filter_.InBand(i) || !(dataSpread_[i] > 0.0)) continue;
        for (size_t j = 0; j < kEnvelopeTerms; ++j) {
            const double weighted = terms[j][i] / dataSpread_[i];
            for (size_t k = 0; k < kEnvelopeTerms; ++k) normal[j][k] += weighted * terms[k][i];
            normal[j][kEnvelopeTerms] += weighted * dataResidual_[i];
        }
    }
    std::array<double, kEnvelopeTerms> coefficients{};
    if (!Solve(normal, &coefficients)) return;
    std::vector<double> factor(pixels.size(), 0.0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (size_t j = 0; j < kEnvelopeTerms; ++j) factor[i] += coefficients[j] * powers[i][j];
    }
    const double largest = *std::max_element(factor.begin(), factor.end());
    if (!(largest > 0.0) || !std::isfinite(largest)) return;
    for (size_t i = 0; i < pixels.size(); ++i)
        envelope_[i] = static_cast<float>(std::max(factor[i], kEnvelopeFloor * largest));

    // The size of the swings tells where the rings lie once the cubic follows the data's swing, which takes
    // a few zeros of the CTF in the band; with fewer, the cubic and the defocus trade places.
    const float end = static_cast<float>(model_.EndRing) * model_.FrequencyStep;
    const float zeros = model_.Wavelength * end * end * (defocus.mean - model_.HalfCsLambda2 * end * end);
    swingsKept_ = zeros >= kZerosToKeepSwings;

    // The power the fit predicts: the data's running background and the fitted model's swing about it.
    for (size_t i = 0, b = 0; i < pixels.size(); ++i) {
        if (!filter_.InBand(i)) continue;
        double swing = 0.0;
        for (size_t j = 0; j < kEnvelopeTerms; ++j) swing += coefficients[j] * terms[j][i];
        const double predicted = std::max(dataBackground_[i] + swing, kPredictedFloor * dataBackground_[i]);
        const double scale = swingsKept_ ? 1.0 : dataSpread_[i];
        weight_[b] = predicted > 0.0 ? scale / (predicted * predicted) : 0.0;
        if (swingsKept_) data_[b] = dataResidual_[i];
        ++b;
    }
    if (!swingsKept_) data_ = filteredData_;
    WeighData();
}

float SpectrumFit::QuarterPeriod() const {
    // The phase of the CTF at frequency g changes by pi lambda g^2 per A of defocus.
    const float g = static_cast<float>(model_.EndRing) * model_.FrequencyStep;
    return 0.25f / (model_.Wavelength * g * g);
}
