/*
 * Renders the EM and TV cameras' images from a microscope Snapshot. Both cameras place the
 * command's read area on the sensor with samplingOf and build an ImageGeometry from it. They then
 * draw the specimen's high-magnification or search view and add counts through the Detector
 * functions, with a noise seed drawn from hashAt over the config seed, a per-camera stream and the
 * frame index. The EM camera returns float counts of the binned area, and the TV camera a
 * fixed-size byte frame built on cached views and patterns.
 */
#include "sim/vmic/Cameras.h"

#include <algorithm>
#include <cmath>

#include "sim/vmic/Detector.h"
#include "sim/vmic/Hash.h"
#include "sim/vmic/ImageGeometry.h"
#include "sim/vmic/Optics.h"
#include "sim/vmic/Views.h"

namespace vmic {
namespace {

// The stream numbers keep the EM and TV noise seeds apart for the same frame index.
enum : uint64_t { kEmStream = 1, kTvStream = 2 };

}  // namespace

// Gives the centre of the first output pixel relative to the sensor's centre. For a 4096-wide
// sensor read from left 0 at binning 2, that is 0 + 1 - 2048 = -2047 sensor pixels.
SensorSampling samplingOf(const CameraCommand& command, int sensorWidth, int sensorHeight, double stepCol,
                          double stepRow) {
    return {command.left + 0.5 * stepCol - 0.5 * sensorWidth,
            command.top + 0.5 * stepRow - 0.5 * sensorHeight, stepCol, stepRow};
}

namespace {

// How the EM camera exposes one frame of a command's read area.
Exposure emExposure(const Config& config, const CameraCommand& command, double beam, uint64_t frame) {
    // Signal and dark level both scale with the number of sensor pixels summed into one output
    // pixel, which is 4 at binning 2 x 2. A negative exposure time counts as 0.
    const double binned = 1.0 * command.binX * command.binY;
    return {config.emCountsPerMs * std::max(0, command.exposureMs) * binned * beam,
            config.darkCounts * binned, config.gainVariation,
            hashAt(config.noiseSeed, kEmStream, static_cast<int64_t>(frame)),
            samplingOf(command, config.emSensorWidth, config.emSensorHeight, command.binX, command.binY)};
}

}  // namespace

std::vector<float> EmCamera::render(const Snapshot& state, const CameraCommand& command,
                                    uint64_t frame) const {
    const CameraImageSize size = ImageSizeOf(command);
    const SensorSampling sampling =
        samplingOf(command, config_.emSensorWidth, config_.emSensorHeight, command.binX, command.binY);
    const ImageGeometry geometry(config_.em, state, config_.zEucentric, sampling);
    const double beam = BeamFactor(config_, state);
    // Without beam only the dark level is read.
    std::vector<float> map = beam > 0.0 ? HighMagView(specimen_, geometry, size.width, size.height,
                                                      CtfModel::of(config_, state.highTensionKv))
                                        : std::vector<float>(static_cast<size_t>(size.width) * size.height);
    Expose(map, size.width, size.height, emExposure(config_, command, beam, frame));
    return map;
}

EmImageTruth EmCamera::truth(const Snapshot& state, const CameraCommand& command) const {
    const CameraImageSize size = ImageSizeOf(command);
    const SensorSampling sampling =
        samplingOf(command, config_.emSensorWidth, config_.emSensorHeight, command.binX, command.binY);
    const ImageGeometry geometry(config_.em, state, config_.zEucentric, sampling);
    // For even sizes the centre falls between pixels: a 32-pixel width gives column 15.5.
    const double col = 0.5 * (size.width - 1), row = 0.5 * (size.height - 1);
    EmImageTruth truth;
    truth.defocusAngstrom = geometry.defocusAt(col, row);
    const Point centre = geometry.specimenAt(col, row);
    Point hole;
    // nearestHole fills hole with the nearest site's position and reports whether a hole is there.
    // The site fields stay 0 when there is none.
    truth.hole = specimen_.nearestHole(centre, hole);
    if (truth.hole) {
        // The jitter moves a hole far less than half a pitch off its site.
        truth.holeCol = std::llround(hole.x / config_.holePitch);
        truth.holeRow = std::llround(hole.y / config_.holePitch);
        // offCentre is the straight-line distance from the image centre to that hole.
        truth.offCentre = std::hypot(centre.x - hole.x, centre.y - hole.y);
    }
    return truth;
}

std::vector<float> EmCamera::renderView(const Snapshot& state, const CameraCommand& command,
                                        uint64_t frame) const {
    // In any low-dose mode other than 0, a live-view frame is an ordinary render.
    if (state.lowDoseMode != 0) return render(state, command, frame);
    // The search magnification is lower than the exposure's by as much as the TV camera's two are apart.
    const CameraGeometry search{
        config_.em.pixelSize * config_.tvSearch.pixelSize / config_.tvHighMag.pixelSize,
        config_.tvSearch.rotationDeg};
    const CameraImageSize size = ImageSizeOf(command);
    const SensorSampling sampling =
        samplingOf(command, config_.emSensorWidth, config_.emSensorHeight, command.binX, command.binY);
    // The search geometry keeps the EM read area's sampling and changes only the pixel size and
    // the rotation.
    const ImageGeometry geometry(search, state, config_.zEucentric, sampling);
    const double beam = BeamFactor(config_, state);
    std::vector<float> map = beam > 0.0 ? SearchView(specimen_, geometry, size.width, size.height)
                                        : std::vector<float>(static_cast<size_t>(size.width) * size.height);
    Expose(map, size.width, size.height, emExposure(config_, command, beam, frame));
    return map;
}

// With beam 0 and frame 0 the exposure carries no signal, which leaves the dark level, gain
// variation and sampling to fix the pattern.
SensorPattern EmCamera::pattern(const CameraCommand& command) const {
    const CameraImageSize size = ImageSizeOf(command);
    return PatternOf(size.width, size.height, emExposure(config_, command, 0.0, 0));
}

std::vector<uint8_t> TvCamera::render(const Snapshot& state, const CameraCommand& command,
                                      uint64_t frame) const {
    // The frame is always kTvFrameSide square, so each output pixel spans the read area's width
    // divided by that side. For example, a 1024-wide area gives a step of 2 sensor pixels.
    const double stepCol = (command.right - command.left + 1) / (1.0 * kTvFrameSide);
    const double stepRow = (command.bottom - command.top + 1) / (1.0 * kTvFrameSide);
    const SensorSampling sampling =
        samplingOf(command, config_.tvSensorWidth, config_.tvSensorHeight, stepCol, stepRow);
    const bool search = state.lowDoseMode == 0;
    ViewKey key{search,       command.left, command.top,  command.right, command.bottom,
                state.stageX, state.stageY, state.stageZ, state.tiltDeg};
    // Defocus and high tension enter the key only at high magnification, where the CTF uses them,
    // so in search mode a focus change reuses the cached view.
    if (!search) {
        key.defocus = state.defocus;
        key.highTensionKv = state.highTensionKv;
    }
    const auto view = views_.get(key, [&] {
        const ImageGeometry geometry(search ? config_.tvSearch : config_.tvHighMag, state, config_.zEucentric,
                                     sampling);
        return search ? SearchView(specimen_, geometry, kTvFrameSide, kTvFrameSide)
                      : HighMagView(specimen_, geometry, kTvFrameSide, kTvFrameSide,
                                    CtfModel::of(config_, state.highTensionKv));
    });
    // The cached view is copied so that the beam spot and noise never alter it. The key holds no
    // beam settings, so a beam change costs no new view.
    std::vector<float> map = *view;
    if (search) ApplyBeamSpot(map, sampling, kTvFrameSide, kTvFrameSide, config_, state);

    // The frames come gain-corrected, as a camera server's live view delivers them; the dark level remains.
    const double area = stepCol * stepRow;
    const Exposure exposure{
        config_.tvCountsPerMs * std::max(0, command.exposureMs) * area * BeamFactor(config_, state),
        config_.darkCounts * area,
        config_.gainVariation,
        hashAt(config_.noiseSeed, kTvStream, static_cast<int64_t>(frame)),
        sampling,
        true};
    const auto pattern = patterns_.get({command.left, command.top, command.right, command.bottom},
                                       [&] { return PatternOf(kTvFrameSide, kTvFrameSide, exposure); });
    ExposeLive(map, kTvFrameSide, kTvFrameSide, exposure, *pattern);
    std::vector<uint8_t> frameBytes(kTvFrameBytes);
    // Counts are scaled to grey levels, rounded and clamped. At 0.5 levels per count, 100.4 counts
    // give 50 and 600 counts give 255.
    std::transform(map.begin(), map.end(), frameBytes.begin(), [&](float counts) {
        return static_cast<uint8_t>(std::clamp(std::lround(counts * config_.tvLevelPerCount), 0L, 255L));
    });
    return frameBytes;
}

}  // namespace vmic
