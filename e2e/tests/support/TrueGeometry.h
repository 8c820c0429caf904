// The virtual microscope's true screen-to-stage geometry, for tests that compare calibrations and centring
// with it. Header only: included by the tests that link the simulators.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/VirtualRig.h"
#include "talmera4/core/FLinkStage.h"

struct StageMatrix {
    double r11, r12, r21, r22;  // nm of stage move per TV pixel
};

// The true offset of the nearest hole in the search view, x right and y up from the frame centre.
inline vmic::PixelOffset TrueHoleOffset(VirtualRig& rig) {
    vmic::PixelOffset offset;
    EXPECT_TRUE(rig.instrument.microscope().holeOffsetTvPixels(offset));
    return offset;
}

// The matrix that maps the frame shift of a stage move, as the calibration measures it (the content before
// the move relative to after it), to the move, from small moves of the simulator's stage.
inline StageMatrix TrueStageMatrix(VirtualRig& rig) {
    constexpr double kStepNm = 200.0;
    const auto& microscope = rig.instrument.microscope();
    const double x0 = microscope.actualStageX(), y0 = microscope.actualStageY();
    const vmic::PixelOffset start = TrueHoleOffset(rig);
    rig.SetMicroscope(TEM_SET_STAGE_X, x0 + kStepNm * 1e-9);
    const vmic::PixelOffset afterX = TrueHoleOffset(rig);
    rig.SetMicroscope(TEM_SET_STAGE_X, x0);
    rig.SetMicroscope(TEM_SET_STAGE_Y, y0 + kStepNm * 1e-9);
    const vmic::PixelOffset afterY = TrueHoleOffset(rig);
    rig.SetMicroscope(TEM_SET_STAGE_Y, y0);
    const double ax = start.x - afterX.x, ay = start.y - afterX.y;
    const double bx = start.x - afterY.x, by = start.y - afterY.y;
    const double w = ax * by - ay * bx;
    return {kStepNm * by / w, -kStepNm * bx / w, -kStepNm * ay / w, kStepNm * ax / w};
}

// The largest difference of the link stage's matrix from the true one, relative to the largest true element.
inline double MatrixError(const CFLinkStage& link, const StageMatrix& truth) {
    const double measured[4] = {link.R11, link.R12, link.R21, link.R22};
    const double expected[4] = {truth.r11, truth.r12, truth.r21, truth.r22};
    double scale = 0.0, error = 0.0;
    for (int i = 0; i < 4; ++i) {
        scale = std::max(scale, std::fabs(expected[i]));
        error = std::max(error, std::fabs(measured[i] - expected[i]));
    }
    return error / scale;
}
