#pragma once

#include <cstdint>

#include "ctf/PowellOptimization.h"

// The contrast transfer function fitted to a rotationally averaged, background-corrected power spectrum.
// Parameters of MainFunc: defocus in A (positive = underfocus), envelope B, focal spread in A, and the
// illumination semi-angle times 10^5.
class CCTF : public PowellOptimization {
public:
    // kV, Cs in mm, amplitude weight w, A per pixel, side of the transformed image, and the two limits of
    // the fitted band in A (either order). A limit that is not a positive number gives an empty band.
    void SetParameters(float kV, float csMillimetres, float amplitudeWeight, float pixelSize,
                       int32_t imageSize, float resolution1, float resolution2);

    // -ProfileCorrelation(p0, p1, p2, p3 / 100000) when Mode is 1, else 100.
    float MainFunc(float* parameters) override;

    // Correlation coefficient of Profile with the model over [FirstRing, EndRing), in [-1, 1]; not a
    // number for an empty band, a zero profile or no profile. The model is E^2 (ctf^2 - 0.5), an
    // oscillation about zero; with a BackgroundReach of 0 or more it is E^2 ctf^2 less the running
    // background that the radial average took off Profile, computed alike.
    float ProfileCorrelation(float defocus, float envelopeB, float focalSpread,
                             float illuminationAngle) const;

    // The transfer function at spatial frequency g (1/A) and defocus (A), without envelope.
    float CTFValue(float g, float defocus) const;

    float* Profile = nullptr;  // ImageSize / 2 + 1 values, borrowed from the caller
    int32_t Mode = 1;          // 1 = radial profile
    float Cs = 0.0f;           // A
    float PhaseWeight = 1.0f;
    float AmplitudeWeight = 0.0f;
    float Voltage = 0.0f;        // V
    float Wavelength = 0.0f;     // A
    float PixelSize = 0.0f;      // A per pixel
    float FrequencyStep = 0.0f;  // 1/A per spectrum pixel
    int32_t ImageSize = 0;
    int32_t FirstRing = 0;
    int32_t EndRing = 0;  // exclusive
    float PiLambda = 0.0f;
    float HalfCsLambda2 = 0.0f;
    // Rings above each ring in the background window of the radial average that made Profile (rings 6
    // below to BackgroundReach above); negative: Profile carries no such background removal.
    int32_t BackgroundReach = -1;
};
