#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "protocol/TemMessage.h"
#include "sim/vmic/Config.h"
#include "sim/vmic/Faults.h"
#include "sim/vmic/RequestLog.h"
#include "sim/vmic/Snapshot.h"
#include "sim/vmic/Specimen.h"
#include "sim/vmic/Stage.h"

namespace vmic {

// An image position in pixels relative to frame pixel (256, 256): x to the right, y upwards.
struct PixelOffset {
    double x = 0.0;
    double y = 0.0;
};

// The virtual microscope's state behind one lock, changed by TEM requests, with the true values that tests
// compare measurements against.
class Microscope {
public:
    explicit Microscope(const Config& config = Config());

    const Config& config() const { return config_; }
    const Specimen& specimen() const { return specimen_; }

    // Applies one TEM request; set commands take effect before this returns. The reply is the request with
    // its result fields filled.
    TemMessage handle(const TemMessage& request);

    Snapshot snapshot() const;

    // True values.
    double trueDefocusAngstrom() const;  // underfocus positive, at the image centre
    double zFromEucentric() const;       // Z - Z_eucentric, metres
    double actualStageX() const;
    double actualStageY() const;
    // Nearest hole in the search view of the TV camera read at (0-1023, binning 2); false when the nearest
    // lattice site has no hole.
    bool holeOffsetTvPixels(PixelOffset& offset) const;
    // Centre of the beam spot in the same frame.
    PixelOffset spotOffsetTvPixels() const;
    // Displacements in that frame from a hole to its lattice neighbours along the specimen's X and Y (what
    // the hole search's X and Y vectors should hold).
    std::pair<PixelOffset, PixelOffset> holeLatticeTvPixels() const;
    // A hole's diameter in that frame.
    double holeDiameterTvPixels() const;

    RequestLog& requests() { return requests_; }
    Faults& faults() { return faults_; }

private:
    // One TEM command's effect on the state, under the lock, and the result fields it writes in the reply.
    using Handler = void (*)(Microscope&, const TemMessage& request, TemMessage& reply,
                             Stage::Clock::time_point now);
    // The handler of every command the microscope knows.
    static const std::unordered_map<int32_t, Handler>& handlers();

    Snapshot snapshotLocked() const;
    // Unbinned sensor offset (columns right, rows down) of the TV search view showing a specimen point.
    Point tvSensorOffsetOf(Point specimenPoint) const;

    const Config config_;
    const Specimen specimen_;
    mutable std::mutex mutex_;
    Stage stage_;
    double defocus_;
    double intensity_;
    double beamShiftX_ = 0.0, beamShiftY_ = 0.0;
    double diffShiftX_ = 0.0, diffShiftY_ = 0.0;
    bool blanked_ = false, screenLowered_ = false, valvesClosed_ = false;
    int32_t lowDoseMode_ = 0;
    RequestLog requests_;
    Faults faults_;
};

// The hole lattice in the search view's frame as lines of "name = values", what the hole search is given:
// "x_vector = X Y", "y_vector = X Y" and "diameter = D", in pixels with two decimals.
std::string HoleLatticeLines(const Microscope& microscope);

}  // namespace vmic
