#pragma once

#include <cstdint>
#include <vector>

#include "protocol/CameraCommand.h"
#include "sim/vmic/Config.h"
#include "sim/vmic/Detector.h"
#include "sim/vmic/RenderCache.h"
#include "sim/vmic/Snapshot.h"
#include "sim/vmic/Specimen.h"

namespace vmic {

// Where the output pixels of a command's read area sit on the sensor, stepCol x stepRow sensor pixels
// apart.
SensorSampling samplingOf(const CameraCommand& command, int sensorWidth, int sensorHeight, double stepCol,
                          double stepRow);

// The centre of an EM image as the microscope truly has it.
struct EmImageTruth {
    double defocusAngstrom = 0.0;  // underfocus positive
    bool hole = false;             // the nearest site of the hole lattice has a hole
    int64_t holeCol = 0;           // that site, in hole pitches along the specimen's X and Y
    int64_t holeRow = 0;
    double offCentre = 0.0;  // metres from the centre of that hole
};

// The EM camera: float32 counts of the binned read area, at the exposure magnification.
class EmCamera {
public:
    explicit EmCamera(const Config& config) : config_(config), specimen_(config) {}
    // The command must fit the sensor.
    std::vector<float> render(const Snapshot& state, const CameraCommand& command, uint64_t frame) const;
    // What the image that render gives truly shows at its centre.
    EmImageTruth truth(const Snapshot& state, const CameraCommand& command) const;
    // A frame of a live view: like render, but at the search magnification while the microscope is in
    // low-dose search mode (0), as the TV camera's frames are.
    std::vector<float> renderView(const Snapshot& state, const CameraCommand& command, uint64_t frame) const;
    // The gain and dark level that render gives each output pixel of the command's read area: what a camera
    // host's references hold.
    SensorPattern pattern(const CameraCommand& command) const;

private:
    Config config_;
    Specimen specimen_;
};

// The TV camera: one 512 x 512 8-bit frame of the read area, at the search magnification in low-dose mode 0
// and at high magnification otherwise. A live view asks for frame after frame of a microscope that mostly
// stands still, so the specimen's view is kept for the last few states and the sensor's pattern for the
// last few read areas; a frame of a state seen before costs only the beam spot and the shot noise.
class TvCamera {
public:
    explicit TvCamera(const Config& config) : config_(config), specimen_(config) {}
    std::vector<uint8_t> render(const Snapshot& state, const CameraCommand& command, uint64_t frame) const;

private:
    // What the specimen's view depends on.
    struct ViewKey {
        bool search = true;
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        double stageX = 0.0, stageY = 0.0, stageZ = 0.0, tiltDeg = 0.0;
        double defocus = 0.0;  // high magnification only
        int16_t highTensionKv = 0;
        bool operator==(const ViewKey&) const = default;
    };
    struct AreaKey {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const AreaKey&) const = default;
    };

    Config config_;
    Specimen specimen_;
    mutable RenderCache<ViewKey, std::vector<float>> views_{4};
    mutable RenderCache<AreaKey, SensorPattern> patterns_{2};
};

}  // namespace vmic
