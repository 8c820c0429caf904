#pragma once

#include "sim/vmic/Config.h"
#include "sim/vmic/Snapshot.h"
#include "sim/vmic/Specimen.h"

namespace vmic {

// Output pixel (col, row) sits at unbinned sensor offset (originCol + col stepCol, originRow + row stepRow)
// from the sensor centre.
struct SensorSampling {
    double originCol = 0.0;
    double originRow = 0.0;
    double stepCol = 1.0;
    double stepRow = 1.0;

    double sensorCol(double col) const { return originCol + col * stepCol; }
    double sensorRow(double row) const { return originRow + row * stepRow; }
};

// Where each output pixel looks on the specimen, and how far from focus it is: the sensor offset goes
// through the camera's rotation and pixel size to the image plane, then back through the stage tilt (about
// the stage X axis through the eucentric height) and translation to the specimen. All of it is linear in
// the pixel position, so it is worked out once per image.
class ImageGeometry {
public:
    ImageGeometry(const CameraGeometry& camera, const Snapshot& state, double zEucentric,
                  const SensorSampling& sampling);

    Point specimenAt(double col, double row) const {
        return {origin_.x + col * perCol_.x + row * perRow_.x, origin_.y + col * perCol_.y + row * perRow_.y};
    }
    // True defocus in A, underfocus positive.
    double defocusAt(double col, double row) const {
        return defocusOrigin_ + col * defocusPerCol_ + row * defocusPerRow_;
    }
    double defocusPerCol() const { return defocusPerCol_; }
    double defocusPerRow() const { return defocusPerRow_; }
    // Output pixel spacing in the image plane, A.
    double pixelColAngstrom() const { return pixelCol_; }
    double pixelRowAngstrom() const { return pixelRow_; }

private:
    Point origin_, perCol_, perRow_;
    double defocusOrigin_ = 0.0, defocusPerCol_ = 0.0, defocusPerRow_ = 0.0;
    double pixelCol_ = 0.0, pixelRow_ = 0.0;
};

}  // namespace vmic
