#include "sim/vmic/Microscope.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "sim/vmic/SimCommands.h"
#include "sim/vmic/Views.h"

namespace vmic {
namespace {

// The TV read area the true pixel offsets refer to: the whole sensor at binning 2, whose frame pixel
// (256, 256) lies half a frame pixel beyond the sensor centre.
constexpr double kTvTrueBinning = 2.0;

PixelOffset frameOffset(double sensorCol, double sensorRow) {
    return {sensorCol / kTvTrueBinning - 0.5, -(sensorRow / kTvTrueBinning - 0.5)};
}

bool finite(double v) {
    return std::isfinite(v);
}

}  // namespace

Microscope::Microscope(const Config& config)
    : config_(config),
      specimen_(config),
      stage_(config),
      defocus_(config.initialDefocus),
      intensity_(config.initialIntensity) {}

TemMessage Microscope::handle(const TemMessage& request) {
    TemMessage reply = request;
    const auto now = Stage::Clock::now();
    std::lock_guard lock(mutex_);
    switch (request.command) {
        case TEM_GET_STAGE_X:
            reply.value1 = stage_.x();
            break;
        case TEM_GET_STAGE_Y:
            reply.value1 = stage_.y();
            break;
        case TEM_GET_STAGE_Z:
            reply.value1 = stage_.z();
            break;
        case TEM_GET_STAGE_ALPHA:
            reply.value1 = stage_.alpha();
            break;
        case TEM_SET_STAGE_X:
            stage_.moveX(request.value1, now);
            break;
        case TEM_SET_STAGE_Y:
            stage_.moveY(request.value1, now);
            break;
        case TEM_SET_STAGE_XY:
            stage_.moveX(request.value1, now);
            stage_.moveY(request.value2, now);
            break;
        case TEM_SET_STAGE_Z:
            stage_.moveZ(request.value1);
            break;
        case TEM_SET_STAGE_ALPHA:
            stage_.tilt(request.value1);
            break;
        case TEM_GET_MAG:
            reply.intValue = config_.magnification;
            break;
        case TEM_GET_DEFOCUS:
            reply.value1 = defocus_;
            break;
        case TEM_GET_SPOT:
            reply.shortValue = config_.spotSize;
            break;
        case TEM_SET_DEFOCUS:
            if (finite(request.value1)) defocus_ = request.value1;
            break;
        case TEM_RESET_DEFOCUS:
            defocus_ = 0.0;
            break;
        case TEM_LOWER_SCREEN:
            screenLowered_ = true;
            break;
        case TEM_LIFT_SCREEN:
            screenLowered_ = false;
            break;
        case TEM_GET_INTENSITY:
            reply.value1 = intensity_;
            break;
        case TEM_SET_INTENSITY:
            if (finite(request.value1)) intensity_ = request.value1;
            break;
        case TEM_GET_HT:
            reply.shortValue = config_.highTensionKv;
            break;
        case TEM_BLANK_BEAM:
            blanked_ = request.flag != 0;
            break;
        case TEM_SET_BEAM_SHIFT:
            if (finite(request.value1) && finite(request.value2)) {
                beamShiftX_ = request.value1;
                beamShiftY_ = request.value2;
            }
            break;
        case TEM_GET_BEAM_SHIFT_X:
            reply.value1 = beamShiftX_;
            break;
        case TEM_GET_BEAM_SHIFT_Y:
            reply.value1 = beamShiftY_;
            break;
        case TEM_SET_DIFF_BEAM_SHIFT:
            if (finite(request.value1) && finite(request.value2)) {
                diffShiftX_ = request.value1;
                diffShiftY_ = request.value2;
            }
            break;
        case TEM_GET_DIFF_BEAM_SHIFT_X:
            reply.value1 = diffShiftX_;
            break;
        case TEM_GET_DIFF_BEAM_SHIFT_Y:
            reply.value1 = diffShiftY_;
            break;
        case TEM_CLOSE_COL_VALVES:
            valvesClosed_ = true;
            break;
        case TEM_OPEN_COL_VALVES:
            valvesClosed_ = false;
            break;
        case TEM_SET_LOW_DOSE_MODE:
            if (request.mode >= 0 && request.mode <= 3) lowDoseMode_ = request.mode;
            break;
        case TEM_GET_LOW_DOSE_MODE:
            reply.mode = lowDoseMode_;
            break;
        case SIM_GET_ACTUAL_STAGE_XY:
            reply.value1 = stage_.actualX(now);
            reply.value2 = stage_.actualY(now);
            break;
        case SIM_GET_ACTUAL_STAGE_Z_ALPHA:
            reply.value1 = stage_.z();
            reply.value2 = stage_.alpha();
            break;
        case SIM_GET_OPTICS: {
            const Snapshot state = snapshotLocked();
            reply.value1 = state.defocus;
            reply.value2 = state.intensity;
            reply.shortValue = state.highTensionKv;
            reply.mode = state.lowDoseMode;
            reply.flag = state.beamOnCamera ? 1 : 0;
            break;
        }
        case SIM_GET_DIFF_BEAM_SHIFT:
            reply.value1 = diffShiftX_;
            reply.value2 = diffShiftY_;
            break;
        default:
            break;  // unknown codes are echoed unchanged
    }
    return reply;
}

Snapshot Microscope::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshotLocked();
}

Snapshot Microscope::snapshotLocked() const {
    const auto now = Stage::Clock::now();
    Snapshot state;
    state.stageX = stage_.actualX(now);
    state.stageY = stage_.actualY(now);
    state.stageZ = stage_.z();
    state.tiltDeg = stage_.alpha();
    state.defocus = defocus_;
    state.highTensionKv = config_.highTensionKv;
    state.intensity = intensity_;
    state.diffShiftX = diffShiftX_;
    state.diffShiftY = diffShiftY_;
    state.lowDoseMode = lowDoseMode_;
    state.beamOnCamera = !blanked_ && !screenLowered_ && !valvesClosed_;
    return state;
}

double Microscope::trueDefocusAngstrom() const {
    const Snapshot state = snapshot();
    // The tilted specimen plane crosses the optical axis (dz / cos alpha) away from the eucentric point.
    const double dz = state.stageZ - config_.zEucentric;
    const double height = dz / std::cos(state.tiltDeg * std::numbers::pi / 180.0);
    return (-state.defocus - height) * 1e10;
}

double Microscope::zFromEucentric() const {
    return snapshot().stageZ - config_.zEucentric;
}

double Microscope::actualStageX() const {
    return snapshot().stageX;
}

double Microscope::actualStageY() const {
    return snapshot().stageY;
}

Point Microscope::tvSensorOffsetOf(Point specimenPoint) const {
    const ImageGeometry geometry(config_.tvSearch, snapshot(), config_.zEucentric,
                                 SensorSampling{0.0, 0.0, 1.0, 1.0});
    // Invert the linear map from sensor offset to specimen point.
    const Point origin = geometry.specimenAt(0, 0), perCol = geometry.specimenAt(1, 0),
                perRow = geometry.specimenAt(0, 1);
    const double a = perCol.x - origin.x, b = perRow.x - origin.x;
    const double c = perCol.y - origin.y, d = perRow.y - origin.y;
    const double det = a * d - b * c;
    const double px = specimenPoint.x - origin.x, py = specimenPoint.y - origin.y;
    return {(d * px - b * py) / det, (-c * px + a * py) / det};
}

bool Microscope::holeOffsetTvPixels(PixelOffset& offset) const {
    const ImageGeometry geometry(config_.tvSearch, snapshot(), config_.zEucentric,
                                 SensorSampling{0.0, 0.0, 1.0, 1.0});
    Point hole;
    if (!specimen_.nearestHole(geometry.specimenAt(0, 0), hole)) return false;
    const Point sensor = tvSensorOffsetOf(hole);
    offset = frameOffset(sensor.x, sensor.y);
    return true;
}

std::pair<PixelOffset, PixelOffset> Microscope::holeLatticeTvPixels() const {
    const Point origin = tvSensorOffsetOf({0.0, 0.0});
    const Point alongX = tvSensorOffsetOf({config_.holePitch, 0.0});
    const Point alongY = tvSensorOffsetOf({0.0, config_.holePitch});
    return {{(alongX.x - origin.x) / kTvTrueBinning, -(alongX.y - origin.y) / kTvTrueBinning},
            {(alongY.x - origin.x) / kTvTrueBinning, -(alongY.y - origin.y) / kTvTrueBinning}};
}

double Microscope::holeDiameterTvPixels() const {
    const PixelOffset alongX = holeLatticeTvPixels().first;
    return std::hypot(alongX.x, alongX.y) * config_.holeDiameter / config_.holePitch;
}

PixelOffset Microscope::spotOffsetTvPixels() const {
    const Point spot = SpotCentre(config_, snapshot());
    return frameOffset(spot.x, spot.y);
}

std::string HoleLatticeLines(const Microscope& microscope) {
    const auto [alongX, alongY] = microscope.holeLatticeTvPixels();
    char lines[160];
    std::snprintf(lines, sizeof lines, "x_vector = %.2f %.2f\ny_vector = %.2f %.2f\ndiameter = %.2f\n",
                  alongX.x, alongX.y, alongY.x, alongY.y, microscope.holeDiameterTvPixels());
    return lines;
}

}  // namespace vmic
