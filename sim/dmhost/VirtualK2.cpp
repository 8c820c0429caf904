/*
 * Implements the virtual camera. check validates settings, and render makes float pixels either as
 * a ramp or from a microscope snapshot through the EM camera model, with dark subtraction and gain
 * division where the settings ask for them. finish packs the values as float32 or as clamped
 * bytes. expose caches the last ramp under a mutex so identical requests share one buffer. Stacks
 * render a scene once and give each frame its own noise, and movie frames add drift. Reference
 * images come from the sensor pattern in scenes, or from fixed formulas for the ramp.
 */
#include "sim/dmhost/VirtualK2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/vmic/Hash.h"

namespace dmhost {

std::int64_t StackFrameCount(double total, double frame) {
    // Zero, negative or NaN durations give 0 frames.
    if (!(frame > 0.0) || !(total > 0.0)) return 0;
    // The 1e-4 slack lets a quotient a hair under a whole number, from binary fractions, still
    // floor to it, while 1.0 / 0.3 = 3.33 still gives 3.
    return static_cast<std::int64_t>(std::floor(total / frame + 1e-4));
}

VirtualK2::VirtualK2(const vmic::Config& config, Pattern pattern, std::unique_ptr<vmic::StateSource> state)
    : config_(config), pattern_(pattern), state_(std::move(state)), em_(config) {}

std::optional<std::string> VirtualK2::check(const Readout& r) const {
    if (r.binX < 1 || r.binY < 1) return "Invalid binning.";
    // Width and height divide by the binning, so an area narrower than one bin, such as right 3
    // with binX 4, has width 0 and is refused.
    if (r.left < 0 || r.top < 0 || r.right > sensorWidth() || r.bottom > sensorHeight() || r.width() < 1 ||
        r.height() < 1) {
        return "The read area is outside the sensor.";
    }
    // The negated comparison also rejects NaN exposures.
    if (!(r.exposure >= 0.0) || r.exposure > 3600.0) return "Invalid exposure.";
    return std::nullopt;
}

std::vector<float> VirtualK2::render(const Readout& r, std::uint64_t k) const {
    const std::int64_t w = r.width(), h = r.height();
    std::vector<float> values(static_cast<std::size_t>(w * h));
    if (pattern_ == Pattern::Ramp) {
        for (std::int64_t row = 0; row < h; ++row) {
            for (std::int64_t col = 0; col < w; ++col) {
                // For row 1, column 2 and frame 3, a float pixel is 4101 and a byte pixel is 6;
                // the byte form wraps every 256.
                values[row * w + col] = r.eightBit() ? static_cast<float>((row + col + k) & 255)
                                                     : static_cast<float>(row * 4096 + col + k);
            }
        }
        return values;
    }
    const auto snapshot = state_ ? state_->read() : std::nullopt;
    // Without a state source or a snapshot, the image stays all zeros.
    if (!snapshot) return values;  // no microscope: nothing reaches the camera
    const CameraCommand command = commandOf(r);
    // Truth is reported only for non-view renders with a callback set; stacks call render once, in
    // startStack.
    if (emTruth_ && !r.view) emTruth_(em_.truth(*snapshot, command));
    values = r.view ? em_.renderView(*snapshot, command, k) : em_.render(*snapshot, command, k);
    // Counting modes and processing 2 take the dark level off; processing 3 also divides by the gain.
    if (r.processing >= 2 || r.readMode != 0) {
        const vmic::SensorPattern pattern = em_.pattern(command);
        for (std::size_t i = 0; i < values.size(); ++i) {
            values[i] = std::max(0.0f, values[i] - pattern.dark[i]);
            if (r.processing == 3) values[i] /= pattern.gain[i];
        }
    }
    return values;
}

CameraCommand VirtualK2::commandOf(const Readout& r) {
    CameraCommand command;
    // Seconds become rounded milliseconds: 0.25 s gives 250.
    command.exposureMs = static_cast<std::int32_t>(std::lround(r.exposure * 1000.0));
    command.left = r.left;
    command.top = r.top;
    // The inclusive unbinned edge is rebuilt from the binned width, so left 0, right 3839 and binX
    // 2 give width 1919 and right 3837, dropping the remainder.
    command.right = r.left + static_cast<std::int32_t>(r.width() * r.binX) - 1;
    command.bottom = r.top + static_cast<std::int32_t>(r.height() * r.binY) - 1;
    command.binX = r.binX;
    command.binY = r.binY;
    return command;
}

Pixels VirtualK2::finish(const Readout& r, const std::vector<float>& values) const {
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    if (r.eightBit()) {
        bytes->resize(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            (*bytes)[i] = static_cast<std::uint8_t>(std::clamp(std::lround(values[i]), 0L, 255L));
        }
    } else {
        bytes->resize(values.size() * sizeof(float));
        std::memcpy(bytes->data(), values.data(), bytes->size());
    }
    return {r.eightBit(), r.width(), r.height(), std::move(bytes)};
}

Pixels VirtualK2::expose(const Readout& r, std::uint64_t k) const {
    if (pattern_ != Pattern::Ramp) return finish(r, render(r, k));
    // The frame number is part of the key, so each new frame of a ramp series rebuilds, while
    // repeats of the same size, form and frame share one buffer.
    const RampKey key{r.width(), r.height(), r.eightBit(), k};
    // The lock serialises the check-and-rebuild of the mutable cache across concurrent callers.
    std::lock_guard guard(rampLock_);
    if (!ramp_.bytes || !(rampKey_ == key)) {
        ramp_ = finish(r, render(r, k));
        rampKey_ = key;
    }
    return ramp_;
}

VirtualK2::Stack VirtualK2::startStack(const Readout& frameReadout) const {
    Stack stack;
    stack.camera_ = this;
    stack.readout_ = frameReadout;
    // The scene is rendered once, at frame 0. The ramp leaves scene_ empty, so its frames come
    // from expose.
    if (pattern_ == Pattern::Scene) stack.scene_ = render(frameReadout, 0);
    return stack;
}

Pixels VirtualK2::Stack::frame(std::uint64_t k) const {
    if (scene_.empty()) return camera_->expose(readout_, k);
    // Shot noise of about the square root of the counts, fixed by the frame and the pixel.
    std::vector<float> values = scene_;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The noise depends only on the seed, the frame and the pixel index, so the same frame
        // always repeats exactly; it is scaled by the square root of the count, and zero counts
        // stay zero.
        const float noise = vmic::symmetricOf(vmic::hashAt(
            camera_->config_.noiseSeed, static_cast<std::int64_t>(k) + 3, static_cast<std::int64_t>(i)));
        values[i] = std::max(0.0f, values[i] + noise * std::sqrt(values[i]));
    }
    return camera_->finish(readout_, values);
}

Pixels VirtualK2::Stack::movieFrame(std::uint64_t k) const {
    Pixels pixels = frame(k);
    // Ramp frames and byte frames get no drift.
    if (scene_.empty() || pixels.eightBit) return pixels;
    const std::int64_t w = pixels.width, h = pixels.height;
    // Frame 9 shifts by 2 pixels in x and 1 in y.
    const auto dx = static_cast<std::int64_t>(k / 4), dy = static_cast<std::int64_t>(k / 8);
    const auto* in = reinterpret_cast<const float*>(pixels.bytes->data());
    auto out = std::make_shared<std::vector<std::uint8_t>>(pixels.bytes->size());
    auto* drifted = reinterpret_cast<float*>(out->data());
    for (std::int64_t row = 0; row < h; ++row) {
        // Each output pixel is read from (row - dy, col - dx), clamped to the image, so uncovered
        // edges repeat the edge pixel.
        const std::int64_t from = std::clamp<std::int64_t>(row - dy, 0, h - 1) * w;
        for (std::int64_t col = 0; col < w; ++col)
            drifted[row * w + col] = in[from + std::clamp<std::int64_t>(col - dx, 0, w - 1)];
    }
    // A new buffer is needed because the frame's bytes are shared and const.
    pixels.bytes = std::move(out);
    return pixels;
}

std::vector<float> VirtualK2::gainReference(const Readout& r) const {
    if (pattern_ == Pattern::Scene) return em_.pattern(commandOf(r)).gain;
    const std::int64_t w = r.width(), h = r.height();
    std::vector<float> gain(static_cast<std::size_t>(w * h));
    for (std::int64_t row = 0; row < h; ++row) {
        for (std::int64_t col = 0; col < w; ++col)
            gain[row * w + col] = 1.0f + static_cast<float>((row + col) % 16) / 16.0f;
    }
    return gain;
}

std::vector<float> VirtualK2::darkReference(const Readout& r) const {
    if (pattern_ == Pattern::Scene) return em_.pattern(commandOf(r)).dark;
    const std::int64_t w = r.width(), h = r.height();
    std::vector<float> dark(static_cast<std::size_t>(w * h));
    for (std::int64_t row = 0; row < h; ++row) {
        // Ramp dark runs from 0 to 7.
        for (std::int64_t col = 0; col < w; ++col) dark[row * w + col] = static_cast<float>((row + col) % 8);
    }
    return dark;
}

}  // namespace dmhost
