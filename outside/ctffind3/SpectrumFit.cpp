#include "outside/ctffind3/SpectrumFit.h"

#include <cmath>

SpectrumFit::SpectrumFit(const CCTF& model, const std::vector<double>& power)
    : model_(model), filter_(model.ImageSize, model.FrequencyStep, model.FirstRing, model.EndRing) {
    filter_.Apply(filter_.Sample(power), &data_, &dataSpread_);
    for (float value : data_) dataNorm_ += static_cast<double>(value) * value;
    dataNorm_ = std::sqrt(dataNorm_);
    envelope_.assign(filter_.Pixels().size(), 1.0f);
}

void SpectrumFit::Model(const Defocus& defocus, std::vector<float>* band, std::vector<double>* spread) const {
    const std::vector<BandPixel>& pixels = filter_.Pixels();
    std::vector<float> values(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        const BandPixel& p = pixels[i];
        const float ctf = model_.CTFValue(p.g, defocus.mean + defocus.ax * p.cos2 + defocus.ay * p.sin2);
        values[i] = envelope_[i] * ctf * ctf;
    }
    filter_.Apply(values, band, spread);
}

float SpectrumFit::Correlation(const Defocus& defocus) const {
    std::vector<float> band;
    Model(defocus, &band);
    double dataModel = 0.0, modelModel = 0.0;
    for (size_t i = 0; i < band.size(); ++i) {
        dataModel += static_cast<double>(data_[i]) * band[i];
        modelModel += static_cast<double>(band[i]) * band[i];
    }
    return static_cast<float>(dataModel / (dataNorm_ * std::sqrt(modelModel)));
}

void SpectrumFit::MatchEnvelope(const Defocus& defocus) {
    envelope_.assign(envelope_.size(), 1.0f);
    std::vector<float> band;
    std::vector<double> spread;
    Model(defocus, &band, &spread);
    for (size_t i = 0; i < envelope_.size(); ++i)
        envelope_[i] = spread[i] > 0.0 ? static_cast<float>(std::sqrt(dataSpread_[i] / spread[i])) : 0.0f;
}

float SpectrumFit::QuarterPeriod() const {
    // The phase of the CTF at frequency g changes by pi lambda g^2 per A of defocus.
    const float g = static_cast<float>(model_.EndRing) * model_.FrequencyStep;
    return 0.25f / (model_.Wavelength * g * g);
}
