/*
 * Checks that TiltAngles turns a step, start and end into the expected list of angles, and that
 * CFTiltSeries saves its settings as a 48-byte file under the temporary home and reads the same
 * values back into a fresh object.
 */
#include <gtest/gtest.h>

#include <vector>

#include "talmera4/core/FTiltSeries.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

using Angles = std::vector<int32_t>;

TEST(TiltAnglesTest, TableOfRanges) {
    Angles defaults;
    for (int32_t a = -40; a <= 40; a += 5) defaults.push_back(a);
    // The table expects the direction to follow start and end, not the step's sign: {5, 40, -40}
    // and {-5, 40, -40} both give this list.
    Angles descending(defaults.rbegin(), defaults.rend());
    Angles bySeven;
    // The list stops at 37 because the next step, 44, would pass 40.
    for (int32_t a = -40; a <= 37; a += 7) bySeven.push_back(a);
    struct Case {
        int32_t step, start, end;
        Angles angles;
    };
    // A zero step, or an end point of 75, -75 or -71, is expected to give no angles, while -70 to
    // 70 still gives 29.
    const Case cases[] = {
        {5, -40, 40, defaults},  {5, 40, -40, descending}, {-5, 40, -40, descending},
        {-5, -40, 40, defaults}, {7, -40, 40, bySeven},    {5, 12, 12, {12}},
        {5, 75, 0, {}},          {5, 0, -75, {}},          {0, -40, 40, {}},
        {5, -71, 70, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TiltAngles(c.step, c.start, c.end), c.angles) << c.step << " " << c.start << " " << c.end;
    }
    EXPECT_EQ(TiltAngles(5, -40, 40).size(), 17u);
    EXPECT_EQ(TiltAngles(7, -40, 40).size(), 12u);
    EXPECT_EQ(TiltAngles(7, -40, 40).back(), 37);
    EXPECT_EQ(TiltAngles(5, -70, 70).size(), 29u);
}

TEST(TiltSeriesSettingsTest, RecordIs48BytesInFieldOrder) {
    TemporaryHome home;
    ModuleContext context;
    CFTiltSeries series(context);
    series.Init();
    series.PixelSize = 2.5f;
    series.TimeInterval = 123;
    series.StartAngle = -20;
    ASSERT_TRUE(series.SaveSetting());
    const auto path = home.Path() / "setting" / "FTiltSeries.dat";
    EXPECT_EQ(std::filesystem::file_size(path), 48u);
    CFTiltSeries loaded(context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_FLOAT_EQ(loaded.PixelSize, 2.5f);
    EXPECT_EQ(loaded.TimeInterval, 123);
    EXPECT_EQ(loaded.StartAngle, -20);
    // EndAngle is never assigned in this test, yet the loaded object is expected to hold 40.
    EXPECT_EQ(loaded.EndAngle, 40);
}

}  // namespace
