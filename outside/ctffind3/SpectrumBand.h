#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One spectrum pixel of the half plane: its spatial frequency and the direction of its wave vector.
struct BandPixel {
    float g;     // 1/A
    float cos2;  // cos(2 phi), phi measured from the x axis towards increasing rows
    float sin2;
};

// The filter that makes a spectrum ready for fitting, applied alike to the data and to every model, so
// that both sides of the correlation lose the same parts: each ring's running background (the mean of the
// rings within reach on either side, interpolated between rings) is taken off every pixel, and the rest
// is scaled to the running spread of those rings. The fitted band is firstRing <= radius < endRing without
// the two axes, which carry the streaks of the tile edges.
class BandFilter {
public:
    BandFilter(int32_t box, float frequencyStep, int32_t firstRing, int32_t endRing);

    // The pixels whose values the band's filtered values depend on; a spectrum gives one value for each.
    const std::vector<BandPixel>& Pixels() const { return pixels_; }

    // The power of a spectrum in TileSpectrum layout at Pixels().
    std::vector<float> Sample(const std::vector<double>& power) const;

    // values: one per Pixels() entry, less their running background, at every pixel.
    std::vector<float> Residual(const std::vector<float>& values) const;

    // Whether Pixels()[i] is one of the band's pixels.
    bool InBand(size_t i) const { return inBand_[i] != 0; }

    // values: one per Pixels() entry. band: the filtered values of the band pixels, in the order of Pixels().
    // spreadAtPixels, when given: the squared spread that scaled each pixel, for every pixel.
    void Apply(const std::vector<float>& values, std::vector<float>* band,
               std::vector<double>* spreadAtPixels = nullptr) const;

private:
    // Running mean of ring values over [ring - reach, ring + reach] within the rings held.
    void RunningMean(const std::vector<double>& rings, std::vector<double>* smooth) const;
    // The running mean of the ring means of values, interpolated at every pixel.
    void Smoothed(const std::vector<float>& values, std::vector<double>* atPixels) const;

    int32_t reach_;
    int32_t lastRing_;  // the highest ring held; ring 0 holds no power after the tile means were removed
    std::vector<BandPixel> pixels_;
    std::vector<size_t> storage_;  // index in the TileSpectrum layout
    std::vector<int32_t> ring_;    // nearest ring
    std::vector<int32_t> below_;   // ring at or below the radius, and the weight of the one above
    std::vector<float> fraction_;
    std::vector<uint8_t> inBand_;
    std::vector<double> ringCount_;
};
