#pragma once

#include <cstdint>
#include <vector>

// The dark and gain references of the flat-field calibration, made from the sums of its exposures, with the
// figures of its three Result lines. A pure step: no camera, no microscope, no file.
struct FlatFieldReferences {
    std::vector<float> dark;  // the dark average
    std::vector<float> gain;  // diffMean / (bright average - dark average); 0 where the two are equal
    float darkMin = 0, darkMax = 0;
    float diffMin = 0, diffMax = 0;  // of the bright average minus the dark average
    float gainMin = 1000.0f, gainMax = -1000.0f;
    double darkMean = 0, diffMean = 0, gainMean = 0;
    // The bright exposures stand clearly above the dark ones: the mean of their difference more than five
    // standard errors above zero. Without beam the difference is zero, or noise around it. The gain is
    // computed only when they do.
    bool brighter = false;
};

// darkSum and brightSum: the same number of pixels, the sums of darkCount and brightCount exposures (each 1
// or more), added as floats.
FlatFieldReferences MakeFlatFieldReferences(std::vector<float> darkSum, int32_t darkCount,
                                            std::vector<float> brightSum, int32_t brightCount);
