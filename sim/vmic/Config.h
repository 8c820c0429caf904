#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vmic {

// Maps unbinned sensor pixels (columns right, rows down, from the sensor centre) to the image plane in the
// stage frame (metres): u = size (cos r dc - sin r dr), v = size (sin r dc + cos r dr).
struct CameraGeometry {
    double pixelSize = 1e-10;  // metres per unbinned pixel
    double rotationDeg = -90.0;
};

struct Config {
    // Stage, metres and degrees.
    double stageXYLimit = 1e-3;
    double stageZLimit = 0.375e-3;
    double tiltLimitDeg = 70.0;
    double backlashX = 0.0;  // the actual position lags the commanded one against the last move's direction
    double backlashY = 0.0;
    double driftX = 0.0;  // metres per second after the last stage move, for at most driftSeconds
    double driftY = 0.0;
    double driftSeconds = 60.0;
    double zEucentric = 0.0;

    // Optics and the initial state.
    int32_t magnification = 59000;
    int16_t spotSize = 5;
    int16_t highTensionKv = 300;
    double initialDefocus = -2e-6;  // metres, the TEM's sign: -d um is d um underfocus
    double initialIntensity = 0.5;
    double csMm = 2.12;
    double amplitudeContrast = 0.14;
    double bFactor = 100.0;     // envelope exp(-B g^2 / 2), square angstroms
    double focalSpread = 70.0;  // angstroms

    // Specimen: holey carbon fixed to the stage, metres.
    double holeDiameter = 2.4e-6;
    double holePitch = 4e-6;
    double holeJitter = 0.1e-6;
    double missingHoles = 0.03;  // fraction of lattice sites without a hole
    double carbonTransmission = 0.6;
    double carbonPhaseRms = 0.4;  // radians per 1 A node
    double icePhaseRms = 0.3;
    double smoothPhaseRms = 0.15;  // a texture 40 A across, which survives binning

    double particlePhase = 0.6;
    uint64_t specimenSeed = 20240611;
    // A broken grid square: a square without carbon, ice or particles, where bright references show only
    // the beam, gain and dark. Its centre is given as the stage position that centres it in the view (at
    // zero tilt); a side of 0 leaves the grid whole.
    double emptyAreaX = 250e-6;
    double emptyAreaY = 250e-6;
    double emptyAreaSide = 60e-6;

    // Cameras.
    int tvSensorWidth = 1024;
    int tvSensorHeight = 1024;
    int emSensorWidth = 4096;
    int emSensorHeight = 4096;
    CameraGeometry tvSearch{40e-9, -83.0};
    CameraGeometry tvHighMag{1e-10, -90.0};
    CameraGeometry em{1e-10, -90.0};
    double tvCountsPerMs = 0.5;    // per unbinned pixel at full illumination
    double tvLevelPerCount = 1.0;  // 8-bit grey level per count
    double emCountsPerMs = 0.04;   // per unbinned pixel
    double darkCounts = 2.0;       // mean dark level per unbinned pixel
    double gainVariation = 0.01;   // per-pixel gain spread
    uint64_t noiseSeed = 77;

    // Beam spot of the search view: a Gaussian over a floor, moved by the diffraction-beam shift.
    double spotSigma = 320.0;  // unbinned TV pixels
    double spotFloor = 0.05;
    double spotPixelsPerShift = 2.0 / 1.6e-6;  // unbinned TV pixels per unit of diffraction-beam shift
    double spotOffsetX = 0.0;                  // unbinned pixels, columns right, at zero shift
    double spotOffsetY = 0.0;                  // rows down
};

// Reads "key = value" lines over the defaults; '#' starts a comment. The error names the bad line.
std::optional<Config> LoadConfig(const std::string& path, std::string& error);
bool ApplyConfigLine(Config& config, const std::string& line, std::string& error);

// The empty area's place as config lines ("empty_area_x = ...", metres), one per line.
std::string EmptyAreaLines(const Config& config);

}  // namespace vmic
