#include "sim/vmic/ImageGeometry.h"

#include <cmath>
#include <numbers>

namespace vmic {

ImageGeometry::ImageGeometry(const CameraGeometry& camera, const Snapshot& state, double zEucentric,
                             const SensorSampling& sampling) {
    const double rotation = camera.rotationDeg * std::numbers::pi / 180.0;
    const double tilt = state.tiltDeg * std::numbers::pi / 180.0;
    const double s = camera.pixelSize, cr = std::cos(rotation), sr = std::sin(rotation);
    const double dz = state.stageZ - zEucentric;
    const double ct = std::cos(tilt), st = std::sin(tilt);

    // Image plane (u, v) of a sensor offset, then plane coordinates (qx, qy) of the tilted specimen and the
    // height above the eucentric point; each is an affine function of (col, row).
    struct Affine {
        double c0, cCol, cRow;
    };
    const Affine dc{sampling.originCol, sampling.stepCol, 0.0};
    const Affine dr{sampling.originRow, 0.0, sampling.stepRow};
    auto combine = [](const Affine& a, double fa, const Affine& b, double fb, double constant) {
        return Affine{a.c0 * fa + b.c0 * fb + constant, a.cCol * fa + b.cCol * fb, a.cRow * fa + b.cRow * fb};
    };
    const Affine u = combine(dc, s * cr, dr, -s * sr, 0.0);
    const Affine v = combine(dc, s * sr, dr, s * cr, 0.0);
    const Affine qx = u;
    const Affine qy = combine(v, 1.0 / ct, v, 0.0, dz * st / ct);
    const Affine height = combine(qy, st, qy, 0.0, dz * ct);

    origin_ = {qx.c0 - state.stageX, qy.c0 - state.stageY};
    perCol_ = {qx.cCol, qy.cCol};
    perRow_ = {qx.cRow, qy.cRow};
    const double toAngstrom = 1e10;
    defocusOrigin_ = (-state.defocus - height.c0) * toAngstrom;
    defocusPerCol_ = -height.cCol * toAngstrom;
    defocusPerRow_ = -height.cRow * toAngstrom;
    pixelCol_ = s * std::abs(sampling.stepCol) * toAngstrom;
    pixelRow_ = s * std::abs(sampling.stepRow) * toAngstrom;
}

}  // namespace vmic
