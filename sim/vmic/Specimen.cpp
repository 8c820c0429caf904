/*
 * Describes a synthetic specimen as pure functions of position, seeded from the config. It has a
 * square lattice of holes with random gaps and jitter, an optional empty square, carbon texture,
 * phase noise, and particles in the holes. Transmission and phase blend these through
 * smooth-stepped coverages, and the empty area takes both towards full transmission and zero
 * phase.
 */
#include "sim/vmic/Specimen.h"

#include <algorithm>
#include <cmath>

#include "sim/vmic/Hash.h"

namespace vmic {
namespace {

constexpr double kAngstrom = 1e-10;
constexpr double kParticleCell = 250e-10;
constexpr double kEmptyAreaEdge = 50e-9;

float smoothStep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return static_cast<float>(t * t * (3.0 - 2.0 * t));
}

}  // namespace

// Hashes the nearest site's indices, so a site always gives the same result. A fraction
// missingHoles of sites have no hole. The jitter is uniform within plus or minus holeJitter on
// each axis, drawn from successive mixes of the hash.
bool Specimen::nearestHole(Point p, Point& centre) const {
    const double pitch = config_.holePitch;
    const auto i = static_cast<int64_t>(std::llround(p.x / pitch));
    const auto j = static_cast<int64_t>(std::llround(p.y / pitch));
    const uint64_t h = hashAt(config_.specimenSeed, i, j);
    if (unitOf(h) < config_.missingHoles) return false;
    const uint64_t jitter = mix64(h);
    centre.x = i * pitch + config_.holeJitter * (2.0 * unitOf(jitter) - 1.0);
    centre.y = j * pitch + config_.holeJitter * (2.0 * unitOf(mix64(jitter)) - 1.0);
    return true;
}

float Specimen::holeCoverage(Point p, double edge) const {
    Point centre;
    if (!nearestHole(p, centre)) return 0.0f;
    const double distance = std::hypot(p.x - centre.x, p.y - centre.y);
    // The ramp is centred on the rim: coverage is 0.5 at the radius, 1 at edge / 2 inside it and 0
    // at edge / 2 outside it.
    return 1.0f - smoothStep((distance - config_.holeDiameter / 2) / edge + 0.5);
}

float Specimen::emptyCoverage(Point p) const {
    const double half = config_.emptyAreaSide / 2;
    if (half <= 0.0) return 0.0f;
    auto inside = [&](double offset) { return smoothStep((half - std::abs(offset)) / kEmptyAreaEdge + 0.5); };
    // The square is centred at (-emptyAreaX, -emptyAreaY). The product of the two ramps softens
    // its edges and corners.
    return inside(p.x + config_.emptyAreaX) * inside(p.y + config_.emptyAreaY);
}

float Specimen::transmission(Point p, double pixelSize) const {
    const float empty = emptyCoverage(p);
    if (empty == 1.0f) return 1.0f;
    // The rim blur widens with the pixel size but is never narrower than 20 nm.
    const float hole = holeCoverage(p, std::max(pixelSize, 20e-9));
    const float texture = 1.0f + 0.12f * valueNoise(config_.specimenSeed + 1, p.x / 500e-9, p.y / 500e-9) +
                          0.05f * valueNoise(config_.specimenSeed + 2, p.x / 150e-9, p.y / 150e-9);
    const float carbon = static_cast<float>(config_.carbonTransmission) * texture;
    const float grid = carbon + (0.97f - carbon) * hole;
    return grid + (1.0f - grid) * empty;
}

float Specimen::phase(Point p) const {
    const float empty = emptyCoverage(p);
    if (empty == 1.0f) return 0.0f;
    const double ax = p.x / kAngstrom, ay = p.y / kAngstrom;
    const float noise = whiteNoise(config_.specimenSeed + 3, ax, ay);
    const float hole = holeCoverage(p, 50e-9);
    const float rms =
        static_cast<float>(config_.carbonPhaseRms + (config_.icePhaseRms - config_.carbonPhaseRms) * hole);
    float value = rms * noise + static_cast<float>(config_.smoothPhaseRms) *
                                    valueNoise(config_.specimenSeed + 5, ax / 40.0, ay / 40.0);
    if (hole > 0.0f) {
        // One particle at most per cell, kept inside it so that only the own cell needs looking at.
        const double cx = std::floor(p.x / kParticleCell), cy = std::floor(p.y / kParticleCell);
        const uint64_t h =
            hashAt(config_.specimenSeed + 4, static_cast<int64_t>(cx), static_cast<int64_t>(cy));
        if (unitOf(h) < 0.5) {
            const double radius = (30.0 + 40.0 * unitOf(mix64(h))) * kAngstrom;
            // span keeps the whole disc inside its cell. Radii run from 30 to 70 A, so span is at
            // least 110 A.
            const double span = kParticleCell - 2 * radius;
            const double px = (cx * kParticleCell) + radius + span * unitOf(mix64(h + 1));
            const double py = (cy * kParticleCell) + radius + span * unitOf(mix64(h + 2));
            const double d2 = ((p.x - px) * (p.x - px) + (p.y - py) * (p.y - py)) / (radius * radius);
            // The bump (1 - d2)^2 falls to zero at the particle's rim and is weighted by the hole
            // coverage.
            if (d2 < 1.0) value += hole * static_cast<float>(config_.particlePhase * (1.0 - d2) * (1.0 - d2));
        }
    }
    // Fades the phase out towards the empty area.
    return value * (1.0f - empty);
}

}  // namespace vmic
