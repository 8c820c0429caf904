#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "testsupport/CtfFindCall.h"
#include "testsupport/SyntheticImage.h"

namespace {

struct Truth {
    double mean;         // A
    double astigmatism;  // Df1 - Df2, A
    double angle;        // degrees
    uint32_t seed = 1;
};

// A 1024 x 1024 image of a phase object at a good dose, in Orvane's default geometry.
CtfFindArguments CallOn(const Truth& truth) {
    SyntheticCtf settings;
    settings.df1 = truth.mean + 0.5 * truth.astigmatism;
    settings.df2 = truth.mean - 0.5 * truth.astigmatism;
    settings.angleDegrees = truth.angle;
    settings.phaseObject = true;
    settings.dose = 80.0;
    settings.seed = truth.seed;
    CtfFindArguments call;
    call.image = MakeSyntheticImage(settings);
    call.nx = settings.nx;
    call.ny = settings.ny;
    return call;
}

// Percent error of the worse of the two principal defoci.
double DefocusError(const CtfFindArguments& call, const Truth& truth) {
    const double df1 = truth.mean + 0.5 * truth.astigmatism, df2 = truth.mean - 0.5 * truth.astigmatism;
    return 100.0 * std::max(std::fabs(call.df1 - df1) / df1, std::fabs(call.df2 - df2) / df2);
}

double AngleError(const CtfFindArguments& call, const Truth& truth) {
    const double d = std::fmod(std::fabs(call.angast - truth.angle), 180.0);
    return std::min(d, 180.0 - d);
}

void Fit(CtfFindArguments* call, const Truth& truth) {
    ASSERT_TRUE(CallCtfFind(CtfFindLibrary(), call));
    std::printf(
        "%.0f/%.0f at %.0f, range %.0f-%.0f by %.0f, Res Max %.0f: Df1 %.0f Df2 %.0f angle %.1f CC %.3f "
        "(error %.2f %%)\n",
        truth.mean, truth.astigmatism, truth.angle, call->defocusLow, call->defocusHigh, call->defocusStep,
        call->resolutionHigh, call->df1, call->df2, call->angast, call->cc, DefocusError(*call, truth));
}

// At low defocus only a ring or two lie in the band, each as wide as the background window: a model that
// is not filtered like the data, or whose envelope does not swing as the data's rings do within that
// window, moves them.
TEST(CtfFindFit, LowDefocusIsFoundWithoutBias) {
    const struct {
        Truth truth;
        double tolerance;  // percent
    } cases[] = {{{8000, 0, 0}, 0.3}, {{8000, 1000, 30}, 0.3}, {{5000, 0, 0, 2}, 0.6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.truth.mean);
        CtfFindArguments call = CallOn(c.truth);
        call.defocusLow = 4000.0f;
        call.defocusHigh = 20000.0f;
        Fit(&call, c.truth);
        EXPECT_LE(DefocusError(call, c.truth), c.tolerance);
    }
}

// A wide band holds many rings, and a large astigmatism is then far from the isotropic start.
TEST(CtfFindFit, LargeAstigmatismInAWideBandIsFound) {
    for (const Truth& truth : {Truth{20000, 2000, 75, 3}, Truth{12000, 2000, 120, 4}}) {
        SCOPED_TRACE(truth.mean);
        CtfFindArguments call = CallOn(truth);
        call.resolutionHigh = 6.0f;
        call.defocusLow = 4000.0f;
        call.defocusHigh = 45000.0f;
        Fit(&call, truth);
        EXPECT_LE(DefocusError(call, truth), 0.5);
        EXPECT_LE(AngleError(call, truth), 2.0);
        EXPECT_GT(call.cc, 0.5f);
    }
}

// The step only spaces the search; a fit at an end of the range is found with any step, also one so fine
// that the range holds more steps than an int counts.
TEST(CtfFindFit, TheStepDoesNotChangeTheFit) {
    const Truth truth{30000, 1000, 30, 5};
    const CtfFindArguments image = CallOn(truth);
    for (float step : {20.0f, 500.0f, 25000.0f, 1.0e-6f}) {
        SCOPED_TRACE(step);
        CtfFindArguments call = image;
        call.defocusStep = step;
        Fit(&call, truth);
        EXPECT_LE(DefocusError(call, truth), 0.3);
        EXPECT_LE(AngleError(call, truth), 2.0);
    }
}

}  // namespace
