#pragma once

#include <cstdint>
#include <vector>

#include "sim/vmic/Config.h"
#include "sim/vmic/Snapshot.h"
#include "sim/vmic/Specimen.h"
#include "talmera4/core/CameraCommand.h"

namespace vmic {

// True when the command's binning is at least 1 and its read area lies inside the sensor.
bool CommandFitsSensor(const CameraCommand& command, int sensorWidth, int sensorHeight);

// The EM camera: float32 counts of the binned read area, at the exposure magnification.
class EmCamera {
public:
    explicit EmCamera(const Config& config) : config_(config), specimen_(config) {}
    // The command must fit the sensor.
    std::vector<float> render(const Snapshot& state, const CameraCommand& command, uint64_t frame) const;

private:
    Config config_;
    Specimen specimen_;
};

// The TV camera: one 512 x 512 8-bit frame of the read area, at the search magnification in low-dose mode 0
// and at high magnification otherwise.
class TvCamera {
public:
    explicit TvCamera(const Config& config) : config_(config), specimen_(config) {}
    std::vector<uint8_t> render(const Snapshot& state, const CameraCommand& command, uint64_t frame) const;

private:
    Config config_;
    Specimen specimen_;
};

}  // namespace vmic
