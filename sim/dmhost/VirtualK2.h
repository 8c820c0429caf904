#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/vmic/Cameras.h"
#include "sim/vmic/StateSource.h"

namespace dmhost {

// One acquisition's settings as the camera manager holds them: unbinned area, right and bottom exclusive.
struct Readout {
    std::int32_t processing = 3;  // 1 raw, 2 dark-subtracted, 3 gain-normalised
    std::int32_t readMode = 0;    // 0 linear, 2 counting, 3 centroid
    std::int32_t hardwareCorrections = 0;
    double exposure = 0.0;  // seconds
    std::int32_t binX = 1, binY = 1;
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    bool bytes = false;  // stack frames, which may come as bytes
    bool view = false;   // live-view frames, which follow the low-dose mode

    std::int64_t width() const { return (static_cast<std::int64_t>(right) - left) / binX; }
    std::int64_t height() const { return (static_cast<std::int64_t>(bottom) - top) / binY; }
    // Stack frames in centroid mode without gain normalisation come as bytes.
    bool eightBit() const { return bytes && readMode == 3 && processing == 1; }
};

// Pixels of one image: float32, or uint8. Shared, never changed once made, so the host hands the same
// ramp to many acquisitions without copying it.
struct Pixels {
    bool eightBit = false;
    std::int64_t width = 0, height = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// The frame count of a stack: whole frames of the total exposure, with room for the rounding of the two
// decimal exposures (0.9 s in frames of 0.3 s is 3 frames).
std::int64_t StackFrameCount(double total, double frame);

// The virtual K2 camera: a ramp pattern, or scenes of the virtual microscope.
class VirtualK2 {
public:
    enum class Pattern { Ramp, Scene };
    VirtualK2(const vmic::Config& config, Pattern pattern, std::unique_ptr<vmic::StateSource> state);

    // Told what the centre of every EM exposure of a scene truly shows: each single image and each stack
    // once (its frames are of one scene), never a live-view frame. Set before the first exposure.
    void onEmTruth(std::function<void(const vmic::EmImageTruth&)> truth) { emTruth_ = std::move(truth); }

    std::int32_t sensorWidth() const { return config_.emSensorWidth; }
    std::int32_t sensorHeight() const { return config_.emSensorHeight; }
    // Why the settings cannot be read out, or nothing when they can.
    std::optional<std::string> check(const Readout& readout) const;

    // One exposure (frame k of a series): float32, or bytes for eightBit() settings.
    Pixels expose(const Readout& readout, std::uint64_t k) const;
    // A stack: the scene seen once, each frame with noise of its own.
    class Stack {
    public:
        Pixels frame(std::uint64_t k) const;
        // Frame k of a movie: the scene drifts by a pixel in x every 4 frames and in y every 8.
        Pixels movieFrame(std::uint64_t k) const;

    private:
        friend class VirtualK2;
        const VirtualK2* camera_ = nullptr;
        Readout readout_;
        std::vector<float> scene_;  // empty for the ramp
    };
    Stack startStack(const Readout& frameReadout) const;
    // The divisor of gain normalisation for the settings' area: the sensor's gain in scenes.
    std::vector<float> gainReference(const Readout& readout) const;
    // The dark level of the settings' area: the sensor's dark in scenes, (row + column) % 8 for the ramp.
    std::vector<float> darkReference(const Readout& readout) const;

private:
    static CameraCommand commandOf(const Readout& readout);
    std::vector<float> render(const Readout& readout, std::uint64_t k) const;
    Pixels finish(const Readout& readout, const std::vector<float>& values) const;

    // The last ramp made, by size, byte form and frame.
    struct RampKey {
        std::int64_t width = 0, height = 0;
        bool eightBit = false;
        std::uint64_t k = 0;
        bool operator==(const RampKey&) const = default;
    };
    mutable std::mutex rampLock_;
    mutable RampKey rampKey_;
    mutable Pixels ramp_;

    vmic::Config config_;
    Pattern pattern_;
    std::unique_ptr<vmic::StateSource> state_;
    vmic::EmCamera em_;
    std::function<void(const vmic::EmImageTruth&)> emTruth_;
};

}  // namespace dmhost
