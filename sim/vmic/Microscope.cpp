/*
 * Implements the virtual microscope. TEM requests go through a static table of handlers keyed by
 * command code, and each handler runs under the microscope's mutex, writing its results into a
 * copy of the request. Unknown codes never take the lock. A snapshot gathers the stage's actual
 * position at the current clock time together with the optics and beam flags, and the true-value
 * queries build on it. Positions in the TV frame come from an ImageGeometry sampled at unit sensor
 * steps: its linear map is inverted, then unbinned sensor offsets are turned into pixels of the
 * binning-2 read area with y pointing up.
 */
#include "sim/vmic/Microscope.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <unordered_map>

#include "sim/vmic/SimCommands.h"
#include "sim/vmic/Views.h"

namespace vmic {
namespace {

// The TV read area the true pixel offsets refer to: the whole sensor at binning 2, whose frame pixel
// (256, 256) lies half a frame pixel beyond the sensor centre.
constexpr double kTvTrueBinning = 2.0;

// Halves for binning 2, takes off the half pixel, and negates the row so that y points up. For
// example, sensor offset (10, 10) gives (4.5, -4.5).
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

// The reply starts as a copy of the request, so any field a handler does not write is echoed back.
// The time is read before the lock is taken, so a stage move that waits for the lock is still
// timed from when the request arrived.
TemMessage Microscope::handle(const TemMessage& request) {
    TemMessage reply = request;
    const auto now = Stage::Clock::now();
    const auto handler = handlers().find(request.command);
    // The lookup needs no lock because the table is never changed after it is built.
    if (handler == handlers().end()) return reply;  // unknown codes are echoed unchanged
    std::lock_guard lock(mutex_);
    handler->second(*this, request, reply, now);
    return reply;
}

// The table is a function-local static, so the language builds it once on first use and makes that
// thread-safe. Each lambda captures nothing, which lets it convert to the plain Handler function
// pointer.
const std::unordered_map<int32_t, Microscope::Handler>& Microscope::handlers() {
    using M = Microscope;
    using In = const TemMessage&;
    using Out = TemMessage&;
    using Now = Stage::Clock::time_point;
    static const std::unordered_map<int32_t, Handler> table = {
        {TEM_GET_STAGE_X, [](M& m, In, Out out, Now) { out.value1 = m.stage_.x(); }},
        {TEM_GET_STAGE_Y, [](M& m, In, Out out, Now) { out.value1 = m.stage_.y(); }},
        {TEM_GET_STAGE_Z, [](M& m, In, Out out, Now) { out.value1 = m.stage_.z(); }},
        {TEM_GET_STAGE_ALPHA, [](M& m, In, Out out, Now) { out.value1 = m.stage_.alpha(); }},
        {TEM_SET_STAGE_X, [](M& m, In in, Out, Now now) { m.stage_.moveX(in.value1, now); }},
        {TEM_SET_STAGE_Y, [](M& m, In in, Out, Now now) { m.stage_.moveY(in.value1, now); }},
        {TEM_SET_STAGE_XY,
         [](M& m, In in, Out, Now now) {
             // Both axes get the same request time, as two separate moves.
             m.stage_.moveX(in.value1, now);
             m.stage_.moveY(in.value2, now);
         }},
        {TEM_SET_STAGE_Z, [](M& m, In in, Out, Now) { m.stage_.moveZ(in.value1); }},
        {TEM_SET_STAGE_ALPHA, [](M& m, In in, Out, Now) { m.stage_.tilt(in.value1); }},
        {TEM_GET_MAG, [](M& m, In, Out out, Now) { out.intValue = m.config_.magnification; }},
        {TEM_GET_DEFOCUS, [](M& m, In, Out out, Now) { out.value1 = m.defocus_; }},
        {TEM_GET_SPOT, [](M& m, In, Out out, Now) { out.shortValue = m.config_.spotSize; }},
        {TEM_SET_DEFOCUS,
         [](M& m, In in, Out, Now) {
             // A NaN or infinite value is dropped without notice, and the reply still echoes the
             // request unchanged.
             if (finite(in.value1)) m.defocus_ = in.value1;
         }},
        {TEM_RESET_DEFOCUS, [](M& m, In, Out, Now) { m.defocus_ = 0.0; }},
        {TEM_LOWER_SCREEN, [](M& m, In, Out, Now) { m.screenLowered_ = true; }},
        {TEM_LIFT_SCREEN, [](M& m, In, Out, Now) { m.screenLowered_ = false; }},
        {TEM_GET_INTENSITY, [](M& m, In, Out out, Now) { out.value1 = m.intensity_; }},
        {TEM_SET_INTENSITY,
         [](M& m, In in, Out, Now) {
             if (finite(in.value1)) m.intensity_ = in.value1;
         }},
        {TEM_GET_HT, [](M& m, In, Out out, Now) { out.shortValue = m.config_.highTensionKv; }},
        {TEM_BLANK_BEAM, [](M& m, In in, Out, Now) { m.blanked_ = in.flag != 0; }},
        {TEM_SET_BEAM_SHIFT,
         [](M& m, In in, Out, Now) {
             // Both values must be finite or neither is stored, so the pair never changes
             // half-way.
             if (finite(in.value1) && finite(in.value2)) {
                 m.beamShiftX_ = in.value1;
                 m.beamShiftY_ = in.value2;
             }
         }},
        {TEM_GET_BEAM_SHIFT_X, [](M& m, In, Out out, Now) { out.value1 = m.beamShiftX_; }},
        {TEM_GET_BEAM_SHIFT_Y, [](M& m, In, Out out, Now) { out.value1 = m.beamShiftY_; }},
        {TEM_SET_DIFF_BEAM_SHIFT,
         [](M& m, In in, Out, Now) {
             if (finite(in.value1) && finite(in.value2)) {
                 m.diffShiftX_ = in.value1;
                 m.diffShiftY_ = in.value2;
             }
         }},
        {TEM_GET_DIFF_BEAM_SHIFT_X, [](M& m, In, Out out, Now) { out.value1 = m.diffShiftX_; }},
        {TEM_GET_DIFF_BEAM_SHIFT_Y, [](M& m, In, Out out, Now) { out.value1 = m.diffShiftY_; }},
        {TEM_CLOSE_COL_VALVES, [](M& m, In, Out, Now) { m.valvesClosed_ = true; }},
        {TEM_OPEN_COL_VALVES, [](M& m, In, Out, Now) { m.valvesClosed_ = false; }},
        {TEM_SET_LOW_DOSE_MODE,
         [](M& m, In in, Out, Now) {
             // A mode outside 0 to 3 is ignored and the previous mode stays.
             if (in.mode >= 0 && in.mode <= 3) m.lowDoseMode_ = in.mode;
         }},
        {TEM_GET_LOW_DOSE_MODE, [](M& m, In, Out out, Now) { out.mode = m.lowDoseMode_; }},
        {SIM_GET_ACTUAL_STAGE_XY,
         [](M& m, In, Out out, Now now) {
             // Unlike TEM_GET_STAGE_X and TEM_GET_STAGE_Y, which read x() and y(), these read
             // actualX and actualY at the request's time.
             out.value1 = m.stage_.actualX(now);
             out.value2 = m.stage_.actualY(now);
         }},
        {SIM_GET_ACTUAL_STAGE_Z_ALPHA,
         [](M& m, In, Out out, Now) {
             out.value1 = m.stage_.z();
             out.value2 = m.stage_.alpha();
         }},
        {SIM_GET_OPTICS,
         [](M& m, In, Out out, Now) {
             // The handler already holds mutex_. Calling snapshot() here would lock a std::mutex
             // again from the same thread, which is undefined behaviour.
             const Snapshot state = m.snapshotLocked();
             out.value1 = state.defocus;
             out.value2 = state.intensity;
             out.shortValue = state.highTensionKv;
             out.mode = state.lowDoseMode;
             out.flag = state.beamOnCamera ? 1 : 0;
         }},
        {SIM_GET_DIFF_BEAM_SHIFT,
         [](M& m, In, Out out, Now) {
             out.value1 = m.diffShiftX_;
             out.value2 = m.diffShiftY_;
         }},
    };
    return table;
}

Snapshot Microscope::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshotLocked();
}

// The caller must hold mutex_. The actual stage position is taken at the moment of this call, and
// beamOnCamera is true only when the beam is not blanked, the screen is lifted and the valves are
// open.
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

// Negates the TEM's defocus to make underfocus positive, removes the specimen height at the centre
// and converts metres to angstroms. For example, defocus -2e-6 m with Z at the eucentric height
// gives 20000 A; raising Z by 1e-6 m at zero tilt gives 10000 A. This agrees with the defocus
// ImageGeometry gives at sensor offset (0, 0).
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

// Each of these calls takes its own snapshot, so values read in separate calls come from different
// clock times while the stage moves.
double Microscope::actualStageX() const {
    return snapshot().stageX;
}

double Microscope::actualStageY() const {
    return snapshot().stageY;
}

// Samples the geometry at three pixels to get the offset and the column and row steps, then
// applies the inverse of the 2x2 matrix. For example, with no rotation or tilt, perCol is (s, 0)
// and perRow is (0, s), so the result is (px / s, py / s).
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

// Starts from the specimen point under the sensor centre and maps its nearest hole back to the
// sensor and into frame pixels. When nearestHole fails, offset is left as it was.
bool Microscope::holeOffsetTvPixels(PixelOffset& offset) const {
    const ImageGeometry geometry(config_.tvSearch, snapshot(), config_.zEucentric,
                                 SensorSampling{0.0, 0.0, 1.0, 1.0});
    Point hole;
    if (!specimen_.nearestHole(geometry.specimenAt(0, 0), hole)) return false;
    const Point sensor = tvSensorOffsetOf(hole);
    offset = frameOffset(sensor.x, sensor.y);
    return true;
}

// Differences of mapped points give the lattice vectors. Because the map is affine, stage
// translation drops out. The half pixel of frameOffset cancels in a difference, so only the
// binning and the flip of y are applied.
std::pair<PixelOffset, PixelOffset> Microscope::holeLatticeTvPixels() const {
    const Point origin = tvSensorOffsetOf({0.0, 0.0});
    const Point alongX = tvSensorOffsetOf({config_.holePitch, 0.0});
    const Point alongY = tvSensorOffsetOf({0.0, config_.holePitch});
    return {{(alongX.x - origin.x) / kTvTrueBinning, -(alongX.y - origin.y) / kTvTrueBinning},
            {(alongY.x - origin.x) / kTvTrueBinning, -(alongY.y - origin.y) / kTvTrueBinning}};
}

// Tilt about the stage X axis leaves lengths along X unscaled in ImageGeometry, so the X vector's
// length is the pitch in pixels. For example, a 50-pixel vector with a diameter to pitch ratio of
// 0.5 gives 25.
double Microscope::holeDiameterTvPixels() const {
    const PixelOffset alongX = holeLatticeTvPixels().first;
    return std::hypot(alongX.x, alongX.y) * config_.holeDiameter / config_.holePitch;
}

// The point from SpotCentre is treated as an unbinned sensor offset and goes through the same
// frame conversion.
PixelOffset Microscope::spotOffsetTvPixels() const {
    const Point spot = SpotCentre(config_, snapshot());
    return frameOffset(spot.x, spot.y);
}

std::string HoleLatticeLines(const Microscope& microscope) {
    const auto [alongX, alongY] = microscope.holeLatticeTvPixels();
    char lines[160];
    // If the numbers need more than 160 bytes, snprintf truncates the text.
    std::snprintf(lines, sizeof lines, "x_vector = %.2f %.2f\ny_vector = %.2f %.2f\ndiameter = %.2f\n",
                  alongX.x, alongX.y, alongY.x, alongY.y, microscope.holeDiameterTvPixels());
    return lines;
}

}  // namespace vmic
