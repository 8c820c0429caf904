#pragma once

#include <chrono>

#include "sim/vmic/Config.h"

namespace vmic {

// The goniometer: commanded X, Y, Z and tilt within their limits, and the actual position, which lags by the
// backlash against the direction of the last move and drifts for a while after it.
class Stage {
public:
    using Clock = std::chrono::steady_clock;

    explicit Stage(const Config& config) : config_(config) {}

    void moveX(double x, Clock::time_point now);
    void moveY(double y, Clock::time_point now);
    void moveZ(double z);
    void tilt(double degrees);

    double x() const { return x_; }
    double y() const { return y_; }
    double z() const { return z_; }
    double alpha() const { return alpha_; }
    double actualX(Clock::time_point now) const;
    double actualY(Clock::time_point now) const;

private:
    double drift(double rate, Clock::time_point now) const;

    Config config_;
    double x_ = 0.0, y_ = 0.0, z_ = 0.0, alpha_ = 0.0;
    int directionX_ = 0, directionY_ = 0;
    Clock::time_point lastMove_{};
};

}  // namespace vmic
