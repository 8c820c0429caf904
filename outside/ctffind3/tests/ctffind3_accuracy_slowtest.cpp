/*
 * Slow parameterised tests that write a synthetic CTF image to an MRC file in a given data mode,
 * read it back, fit it with the real library through CallCtfFind, and compare the defocus,
 * astigmatism angle, correlation and spectrum with the values the image was made from. Each
 * AccuracyCase sets the image size, tile box, file mode, and whether the image is a phase object
 * and noisy. Noisy cases allow one search step of defocus error and skip the angle check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "testsupport/CtfFindCall.h"
#include "testsupport/SyntheticImage.h"

namespace {

struct AccuracyCase {
    const char* name;
    // Principal defoci and astigmatism axis in degrees; when df1 equals df2 the axis is undefined,
    // so the angle is not checked.
    double df1, df2, angle;
    // mode is the data mode handed to WriteMrc, so each case also passes through that mode's
    // conversion; box is the side of the square spectrum tile.
    int32_t nx, ny, box, mode;
    bool phaseObject;
    // Half the dose, less contrast, a stronger envelope: defocus within 1 % or one search step; the angle of
    // a small astigmatism is not determined to 5 degrees at this noise.
    bool noisy;
};

// Difference of two axis directions in degrees, modulo 180.
double AngleDifference(double a, double b) {
    // Example: a 175, b 5 gives d 170 and a result of 10; a 170, b -10 gives fmod(180, 180) = 0,
    // the same axis.
    double d = std::fmod(std::fabs(a - b), 180.0);
    return std::min(d, 180.0 - d);
}

class CtfFindAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(CtfFindAccuracy, FindsTheDefocusAndAstigmatismOfASyntheticImage) {
    const AccuracyCase& c = GetParam();
    SyntheticCtf settings;
    settings.nx = c.nx;
    settings.ny = c.ny;
    settings.df1 = c.df1;
    settings.df2 = c.df2;
    settings.angleDegrees = c.angle;
    settings.phaseObject = c.phaseObject;
    // Seeds differ per case, so repeated defoci get different noise: 15000 + 128 + 2 = 15130 and
    // 15000 + 256 + 1 = 15257.
    settings.seed = static_cast<uint32_t>(c.df1 + c.box + c.mode);
    if (c.noisy) {
        settings.dose = 10.0;
        settings.contrast = 0.1;
        settings.envelopeB = 150.0;
    }
    TemporaryFolder folder;
    const std::string path = folder.File("image.mrc");
    ASSERT_TRUE(WriteMrc(path, c.nx, c.ny, c.mode, MakeSyntheticImage(settings), 2.948f));

    CtfFindArguments call;
    ASSERT_TRUE(ReadMrc(path, &call.nx, &call.ny, &call.image));
    call.box = c.box;
    ASSERT_TRUE(CallCtfFind(CtfFindLibrary(), &call));

    std::printf("%s%s box %d mode %d: Df1 %.0f (%+.0f)  Df2 %.0f (%+.0f)  angle %.1f (%+.1f)  CC %.3f\n",
                c.name, c.noisy ? " noisy" : "", c.box, c.mode, call.df1, call.df1 - c.df1, call.df2,
                call.df2 - c.df2, call.angast, call.angast - c.angle, call.cc);
    // Noisy cases accept the larger of 1 % and the call's defocus step; clean ones accept 1 %
    // only, 150 for 15000.
    const double step = c.noisy ? call.defocusStep : 0.0;
    EXPECT_NEAR(call.df1, c.df1, std::max(0.01 * c.df1, step));
    EXPECT_NEAR(call.df2, c.df2, std::max(0.01 * c.df2, step));
    // The axis is only checked when the image is astigmatic and clean, where it is found to within
    // 5 degrees.
    if (c.df1 != c.df2 && !c.noisy) {
        EXPECT_LE(AngleDifference(call.angast, c.angle), 5.0);
    }
    EXPECT_GE(call.df1, call.df2);
    EXPECT_GT(call.cc, 0.3f);
    EXPECT_LE(call.cc, 1.0f);
    for (float value : call.spectrum) ASSERT_TRUE(std::isfinite(value));
}

// Tests are named by index, because case names repeat and contain spaces and slashes.
INSTANTIATE_TEST_SUITE_P(
    SyntheticSet, CtfFindAccuracy,
    ::testing::Values(
        AccuracyCase{"isotropic 15000", 15000, 15000, 0, 1024, 1024, 128, 2, false, false},
        AccuracyCase{"isotropic 15000", 15000, 15000, 0, 1024, 1024, 256, 1, true, false},
        AccuracyCase{"20000/18000 at 30", 20000, 18000, 30, 1024, 1024, 128, 1, true, false},
        AccuracyCase{"20000/18000 at 30", 20000, 18000, 30, 1024, 1024, 256, 2, false, false},
        AccuracyCase{"12000/11000 at -45", 12000, 11000, -45, 1024, 1024, 128, 2, false, false},
        AccuracyCase{"12000/11000 at -45", 12000, 11000, -45, 1024, 1024, 256, 1, true, false},
        AccuracyCase{"non-square 17000/15500 at 60", 17000, 15500, 60, 1200, 900, 128, 1, false, false},
        AccuracyCase{"non-square 25000/23500 at -70", 25000, 23500, -70, 900, 1300, 256, 2, true, false},
        AccuracyCase{"20000/18000 at 30", 20000, 18000, 30, 1024, 1024, 128, 1, true, true},
        AccuracyCase{"12000/11000 at -45", 12000, 11000, -45, 1024, 1024, 256, 2, false, true}),
    [](const ::testing::TestParamInfo<AccuracyCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
