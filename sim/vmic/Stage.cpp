/*
 * Keeps the goniometer's commanded axes within their limits and derives the actual X and Y
 * positions from them. Each X or Y move records its direction and time. actualX and actualY turn
 * these into a backlash offset against that direction, plus a drift that grows with the time since
 * the last move and is capped at driftSeconds.
 */
#include "sim/vmic/Stage.h"

#include <algorithm>
#include <cmath>

namespace vmic {
namespace {

// A request that is not a number leaves the axis where it is; others stop at the limit.
bool clampedTarget(double requested, double limit, double& target) {
    // clampedTarget returns before writing target, so a NaN or infinite request leaves the
    // caller's value untouched.
    if (!std::isfinite(requested)) return false;
    target = std::clamp(requested, -limit, limit);
    return true;
}

void moveAxis(double requested, double limit, double& position, int& direction) {
    double target;
    if (!clampedTarget(requested, limit, target) || target == position) return;
    // An unchanged target returns early and keeps the previous direction, so the backlash offset
    // stays on the same side.
    direction = target > position ? 1 : -1;
    position = target;
}

}  // namespace

void Stage::moveX(double x, Clock::time_point now) {
    moveAxis(x, config_.stageXYLimit, x_, directionX_);
    lastMove_ = now;
}

void Stage::moveY(double y, Clock::time_point now) {
    moveAxis(y, config_.stageXYLimit, y_, directionY_);
    lastMove_ = now;
}

void Stage::moveZ(double z) {
    clampedTarget(z, config_.stageZLimit, z_);
}

void Stage::tilt(double degrees) {
    clampedTarget(degrees, config_.tiltLimitDeg, alpha_);
}

double Stage::drift(double rate, Clock::time_point now) const {
    if (rate == 0.0) return 0.0;
    const double seconds = std::chrono::duration<double>(now - lastMove_).count();
    // Example: a rate of 2e-9 m/s with driftSeconds 0.05, read 0.1 s after the move, gives 2e-9 *
    // 0.05 = 1e-10 m. A now earlier than lastMove_ clamps to 0.
    return rate * std::clamp(seconds, 0.0, config_.driftSeconds);
}

double Stage::actualX(Clock::time_point now) const {
    // After a move up to 1e-6 with backlashX 50e-9, the result is 0.95e-6. Before any move,
    // directionX_ is 0 and there is no offset.
    return x_ - config_.backlashX * directionX_ + drift(config_.driftX, now);
}

double Stage::actualY(Clock::time_point now) const {
    return y_ - config_.backlashY * directionY_ + drift(config_.driftY, now);
}

}  // namespace vmic
