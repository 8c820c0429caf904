#pragma once

#include "sim/vmic/Config.h"

namespace vmic {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// A holey-carbon grid: holes on a square lattice (jittered, a few missing) in textured carbon, with an
// amorphous phase object and particles in the holes, and one broken grid square that holds nothing.
// Coordinates in metres in the specimen's own frame, where the stage at (x, y) centres the view on (-x, -y).
class Specimen {
public:
    explicit Specimen(const Config& config) : config_(config) {}

    // Centre of the hole of the lattice site nearest to p; false when that site has no hole.
    bool nearestHole(Point p, Point& centre) const;
    // 1 inside a hole, 0 on carbon, a soft edge of the given width between.
    float holeCoverage(Point p, double edge) const;
    // 1 inside the broken grid square, 0 outside, a soft edge between.
    float emptyCoverage(Point p) const;
    // Fraction of the beam transmitted at low magnification: bright holes, darker mottled carbon.
    float transmission(Point p, double pixelSize) const;
    // Phase shift in radians at high magnification: amorphous carbon or ice, particles in the holes.
    float phase(Point p) const;

private:
    Config config_;
};

}  // namespace vmic
