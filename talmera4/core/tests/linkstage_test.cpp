/*
 * Unit tests for CFLinkStage. They check the screen-to-stage matrix built from two measured pixel
 * shifts, the clamping of the correlation window, the refusal to start while the TV is off, the
 * 25-byte settings file and the property grid. The fixture builds a temporary home, a recording
 * log and an initialised module. Cases that need their own log rows point context.Log at a fresh
 * RecordingLog.
 */
#include <gtest/gtest.h>

#include <vector>

#include "talmera4/core/FLinkStage.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class LinkStageTest : public ::testing::Test {
protected:
    LinkStageTest() {
        context.Log = &log;
        link.Init();
    }
    // Gathers the texts logged on one channel, in log order.
    std::vector<std::string> Texts(const char* channel) const {
        std::vector<std::string> texts;
        for (const auto& row : log.Rows()) {
            if (row.channel == channel) texts.push_back(row.text);
        }
        return texts;
    }
    TemporaryHome home;
    RecordingLog log;
    ModuleContext context;
    CFLinkStage link{context};
};

// These texts are compared character for character, so they must match the logged text exactly,
// spelling included.
constexpr const char* kTooSmall =
    "Failed. The stage shift is too samll or too big. Please increase or decrease the \"Distance\"";
constexpr const char* kNotPerpendicular = "Warning. The measured X and Y Axis aren't perpendicular enough.";
constexpr const char* kSingular = "Failed to calculate translation matrix";

struct MatrixCase {
    int32_t ax, ay, bx, by;
    bool linked;
    float r11, r12, r21, r22;
    std::vector<std::string> errors;
};

TEST_F(LinkStageTest, MatrixFromMeasuredShifts) {
    // R is 1500 times the inverse of the matrix whose columns are (ax, ay) and (bx, by). For 100,0
    // and 80,60 the inverse is [[60,-80],[0,100]]/6000, so R = (15, -20; 0, 25). Shifts of 9 are
    // too small. Parallel shifts log both the perpendicularity warning and the singular error. The
    // first error row is always the four shifts.
    const MatrixCase cases[] = {
        {100, 0, 0, 100, true, 15, 0, 0, 15, {"100 0 0 100"}},
        {100, 0, 0, -100, true, 15, 0, 0, -15, {"100 0 0 -100"}},
        {100, 0, 80, 60, true, 15, -20, 0, 25, {"100 0 80 60", kNotPerpendicular}},
        {9, 0, 0, 100, false, 1, 0, 0, 1, {"9 0 0 100", kTooSmall}},
        {100, 0, 50, 0, false, 1, 0, 0, 1, {"100 0 50 0", kNotPerpendicular, kSingular}},
    };
    for (const auto& c : cases) {
        RecordingLog caseLog;
        context.Log = &caseLog;
        // Init before each case makes a failed case show 1, 0, 0, 1 rather than the previous
        // case's matrix.
        link.Init();
        link.IsLinked = 0;
        EXPECT_EQ(link.CalculateMatrix(1500, c.ax, c.ay, c.bx, c.by), c.linked) << c.ax << " " << c.bx;
        EXPECT_EQ(link.IsLinked != 0, c.linked);
        EXPECT_FLOAT_EQ(link.R11, c.r11);
        EXPECT_FLOAT_EQ(link.R12, c.r12);
        EXPECT_FLOAT_EQ(link.R21, c.r21);
        EXPECT_FLOAT_EQ(link.R22, c.r22);
        std::vector<std::string> errors, results;
        for (const auto& row : caseLog.Rows())
            (row.channel == "Error" ? errors : results).push_back(row.text);
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(results, c.linked ? std::vector<std::string>{"A new tanslation matrix is calculated."}
                                    : std::vector<std::string>{});
    }
}

// A too-small pair leaves both the earlier link and R untouched. A singular pair clears IsLinked
// but also keeps R11 at 15.
TEST_F(LinkStageTest, SingularShiftsClearAnEarlierLinkButTooSmallOnesLeaveIt) {
    ASSERT_TRUE(link.CalculateMatrix(1500, 100, 0, 0, 100));
    EXPECT_FALSE(link.CalculateMatrix(1500, 9, 0, 0, 100));
    EXPECT_EQ(link.IsLinked, 1);
    EXPECT_FLOAT_EQ(link.R11, 15);
    EXPECT_FALSE(link.CalculateMatrix(1500, 100, 0, 50, 0));
    EXPECT_EQ(link.IsLinked, 0);
    EXPECT_FLOAT_EQ(link.R11, 15);
}

// The window is rounded down to a multiple of 4 and held to 8..512: 302 becomes 300, 3 and -40
// become 8, and 600 becomes 512.
TEST_F(LinkStageTest, CorrelationWindowIsAMultipleOfFourWithinTheFrame) {
    const std::pair<int32_t, int32_t> cases[] = {{302, 300}, {300, 300}, {3, 8},
                                                 {-40, 8},   {600, 512}, {512, 512}};
    for (auto [window, side] : cases) {
        link.Window = window;
        EXPECT_EQ(link.CorrelationWindow(), side) << window;
    }
}

TEST_F(LinkStageTest, StartWithTheLiveViewOffLogsAndRefuses) {
    EXPECT_FALSE(link.Start());
    EXPECT_EQ(Texts("Error"), std::vector<std::string>{"TVCamera isn't working. Turn on TV first."});
    EXPECT_EQ(link.IsRunning, 0);
}

TEST_F(LinkStageTest, SettingsRecordIs25BytesAndRoundTrips) {
    link.R11 = 15.5f;
    link.R22 = -2.0f;
    link.IsLinked = 1;
    link.Distance = 3000;
    link.Window = 256;
    ASSERT_TRUE(link.SaveSetting());
    // The size is checked exactly, so adding or widening a saved field fails here. R12 was never
    // set and reloads as 0.
    EXPECT_EQ(std::filesystem::file_size(home.Path() / "setting" / "FLinkStage.dat"), 25u);
    CFLinkStage loaded(context);
    ASSERT_TRUE(loaded.LoadSetting());
    EXPECT_FLOAT_EQ(loaded.R11, 15.5f);
    EXPECT_FLOAT_EQ(loaded.R12, 0.0f);
    EXPECT_FLOAT_EQ(loaded.R22, -2.0f);
    EXPECT_EQ(loaded.IsLinked, 1);
    EXPECT_EQ(loaded.Distance, 3000);
    EXPECT_EQ(loaded.Window, 256);
}

TEST_F(LinkStageTest, PropertiesShowTheMatrixAndReadBackAllButIsLinked) {
    link.ShowProperties();
    auto& grid = context.PropertyGrid;
    ASSERT_EQ(grid.GetGroupCount(), 3);
    EXPECT_EQ(grid.GetProperty(1, 1)->description,
              "Dimention (<=512) of the window used to measure moving distanct.");
    EXPECT_EQ(grid.GetProperty(2, 3)->name, "R22");
    ASSERT_TRUE(grid.Edit(1, 0, "2500"));
    ASSERT_TRUE(grid.Edit(1, 2, "true"));
    ASSERT_TRUE(grid.Edit(2, 1, "-3.5"));
    EXPECT_TRUE(link.ApplyProperties());
    EXPECT_EQ(link.Distance, 2500);
    EXPECT_EQ(link.IsLinked, 0);
    EXPECT_FLOAT_EQ(link.R12, -3.5f);
    float dX = 0, dY = 0;
    link.ScreenToStage(2.0f, 1.0f, dX, dY);
    EXPECT_FLOAT_EQ(dX, 2.0f - 3.5f);
    EXPECT_FLOAT_EQ(dY, 1.0f);
}

}  // namespace
