// A TEM server that answers values no microscope holds (NaN, 1e300, a high tension or magnification of 0):
// no such value is written into an image's labels or added to a move; each is named in one Error line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/FakeTemFixture.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FBacklash.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/TemValues.h"
#include "testsupport/InstrumentFakes.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class TemValuesTest : public FakeTemFixture {
protected:
    // Keeps the text of each Error row, in log order.
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const auto& row : log_.Rows()) {
            if (row.channel == "Error") errors.push_back(row.text);
        }
        return errors;
    }
    size_t StageMoves() const {
        size_t moves = 0;
        // The comparison adds 1 for each recorded TEM_SET_STAGE_XY request, so this counts the
        // stage moves asked of the server.
        for (const TemMessage& request : fake_.Requests()) moves += request.command == TEM_SET_STAGE_XY;
        return moves;
    }
};

TEST(TemValueUsable, HoldsEachQuantityToItsPhysicalRange) {
    struct Case {
        int32_t command;
        double value;
        bool usable;
    };
    // Bounds, taken from the error texts below: stage X ±0.002 m, stage Z and defocus ±0.001 m,
    // tilt ±90 degrees, high tension 10 to 3000 kV, magnification 1 to 1e8. So -2e-3 passes for Y
    // while 2e-3 fails for Z. TEM_SET_STAGE_XY is no reading and is rejected.
    const Case cases[] = {
        {TEM_GET_STAGE_X, 1e-4, true},
        {TEM_GET_STAGE_X, 1e300, false},
        {TEM_GET_STAGE_Y, -2e-3, true},
        {TEM_GET_STAGE_Y, kNaN, false},
        {TEM_GET_STAGE_Z, 2e-3, false},
        {TEM_GET_STAGE_ALPHA, -89.0, true},
        {TEM_GET_STAGE_ALPHA, 91.0, false},
        {TEM_GET_DEFOCUS, -2e-6, true},
        {TEM_GET_DEFOCUS, INFINITY, false},
        {TEM_GET_HT, 300.0, true},
        {TEM_GET_HT, 0.0, false},
        {TEM_GET_MAG, 59000.0, true},
        {TEM_GET_MAG, 0.0, false},
        {TEM_GET_SPOT, 5.0, true},
        {TEM_GET_INTENSITY, 0.5, true},
        {TEM_GET_INTENSITY, -1e300, false},
        {TEM_GET_DIFF_BEAM_SHIFT_X, 1e-6, true},
        {TEM_SET_STAGE_XY, 0.0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TemValueUsable(c.command, c.value), c.usable) << c.command << " " << c.value;
}

TEST_F(TemValuesTest, AnImageOfAServerAnsweringNanAndZerosLabelsThoseValuesUnknown) {
    CameraIP.Set("127.0.0.1");
    // One scripted 16-pixel image, which fits the 4 x 4 region set below.
    instrument_fakes::ScriptedEmCamera server({std::vector<float>(16, 7.0f)});
    CCameraClient camera;
    camera.EmPort = server.port();
    context_.Camera = &camera;
    CFEMCam em(context_);
    em.Init();
    em.ExposureMs = 1;
    em.RegionRight = em.RegionBottom = 3;
    // Only stage Y is in range, so 1e-5 m shows as 10.00 um. Every other TEM value is zero, NaN or
    // 1e300, and the spot keeps its default of 5.
    fake_.HighTension = 0;
    fake_.Magnification = 0;
    fake_.Defocus = kNaN;
    fake_.StageX = kNaN;
    fake_.StageY = 1e-5;
    fake_.StageZ = 1e300;
    fake_.StageAlpha = kNaN;
    ASSERT_TRUE(em.Start());
    ASSERT_TRUE(em.DoneEvent.Wait(60000));

    const MRCHeader header = em.ReadImage().Header();
    // All seven labels are written even when their values are unknown.
    EXPECT_EQ(header.nlabl, 7);
    const std::vector<std::string> labels = {
        " HT(kv)................ unknown", " Mag................... unknown",
        " Focus(um)............. unknown", " Exp(ms)............... 1",
        " Spot.................. 5",       " Stage(x,y,z)(um)...... unknown    10.00 unknown",
        " StageAngle(deg)....... unknown",
    };
    for (size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(std::string(header.label[i]), labels[i]) << i;
    // One line per unusable value, in this order, with stage Z before stage X. Stage Y is in range
    // and has no line.
    const std::vector<std::string> errors = {
        "The TEM server answered high tension (kV) = 0, which no microscope holds (10 to 3000). The value is "
        "not used.",
        "The TEM server answered magnification = 0, which no microscope holds (1 to 1e+08). The value is not "
        "used.",
        "The TEM server answered defocus (m) = nan, which no microscope holds (-0.001 to 0.001). The value "
        "is "
        "not used.",
        "The TEM server answered stage Z (m) = 1e+300, which no microscope holds (-0.001 to 0.001). The "
        "value "
        "is not used.",
        "The TEM server answered stage X (m) = nan, which no microscope holds (-0.002 to 0.002). The value "
        "is "
        "not used.",
        "The TEM server answered stage tilt (degrees) = nan, which no microscope holds (-90 to 90). The "
        "value "
        "is not used.",
    };
    EXPECT_EQ(Errors(), errors);

    // The same image of a microscope in range has every value.
    fake_.HighTension = 300;
    fake_.Magnification = 59000;
    fake_.Defocus = -2e-6;
    fake_.StageX = 2e-6;
    fake_.StageZ = -1e-6;
    fake_.StageAlpha = 12.5;
    ASSERT_TRUE(em.Start());
    ASSERT_TRUE(em.DoneEvent.Wait(60000));
    const MRCHeader good = em.ReadImage().Header();
    EXPECT_STREQ(good.label[0], " HT(kv)................ 300");
    EXPECT_STREQ(good.label[1], " Mag................... 59000");
    EXPECT_STREQ(good.label[2], " Focus(um).............  -2.0000");
    EXPECT_STREQ(good.label[5], " Stage(x,y,z)(um)......     2.00    10.00    -1.00");
    EXPECT_STREQ(good.label[6], " StageAngle(deg)....... 12.50");
    EXPECT_EQ(Errors().size(), errors.size());
}

TEST_F(TemValuesTest, AStagePositionOutOfRangeIsNeverMovedFrom) {
    CFBacklash backlash(context_);
    CFFindHole holes(context_);
    backlash.Init();
    holes.Init();
    holes.NextHole = 1;
    // -3e-3 lies just outside stage X's ±0.002 m, next to the two non-finite values.
    for (const double x : {1e300, kNaN, -3e-3}) {
        fake_.StageX = x;
        ASSERT_TRUE(backlash.Start());
        ASSERT_TRUE(backlash.DoneEvent.Wait(20000));
        EXPECT_FALSE(holes.GoNextHole()) << x;
        // A refused move leaves the next-hole index where it was.
        EXPECT_EQ(holes.NextHole, 1u);
    }
    EXPECT_EQ(StageMoves(), 0u);
    const std::vector<std::string> errors = Errors();
    // Four lines per value, 12 for the three values. The first value gives its range line, then
    // the Backlash line, and its fourth line is the Hole Search line.
    ASSERT_EQ(errors.size(), 12u);
    EXPECT_EQ(
        errors[0],
        "The TEM server answered stage X (m) = 1e+300, which no microscope holds (-0.002 to 0.002). The "
        "value is not used.");
    EXPECT_EQ(errors[1], "Backlash: the stage position could not be read; the stage is not moved.");
    EXPECT_EQ(errors[3], "Hole Search failed to read the stage position.");

    // With X back in range the same call succeeds and sends exactly one stage move.
    fake_.StageX = 1e-5;
    EXPECT_TRUE(holes.GoNextHole());
    EXPECT_EQ(StageMoves(), 1u);
}

}  // namespace
