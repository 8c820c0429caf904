#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/FakeTemFixture.h"
#include "talmera4/console/ImageWnd.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FTVCam.h"

namespace {

// The image window over a fake TEM whose query port answers the low-dose mode 0 (Search), with the TV
// live view's running flag raised by hand: the clicks need no frames.
class ImageWindowClicks : public FakeTemFixture {
protected:
    ImageWindowClicks() {
        tem_.QueryPort = fake_.port();
        link.Init();
        wnd.Init();
        tv.IsRunning = 1;
    }
    ~ImageWindowClicks() override { tv.IsRunning = 0; }

    void Click(int x, int y) { context_.ImageWindow.Click(ui::MouseButton::Left, x, y); }
    MoveRequestData Pending() {
        std::lock_guard lock(context_.MoveRequestLock);
        return context_.MoveRequest;
    }
    void SetMatrix(float r11, float r12, float r21, float r22) {
        link.R11 = r11;
        link.R12 = r12;
        link.R21 = r21;
        link.R22 = r22;
    }
    std::vector<std::pair<std::string, std::string>> Logged() const {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& row : log_.Rows()) rows.emplace_back(row.channel, row.text);
        return rows;
    }

    CFTVCam tv{context_};
    CFLinkStage link{context_};
    CImageWnd wnd{context_};
};

using LogRows = std::vector<std::pair<std::string, std::string>>;

TEST_F(ImageWindowClicks, TwoCalibrationClicksGiveTheMatrixAndAClickThenMovesTheStage) {
    link.Distance = 1000;
    link.ManualStep = 1;
    Click(356, 256);  // where the feature went after "1)Calibrate +x"
    EXPECT_EQ(link.ManualStep, 2);
    EXPECT_FLOAT_EQ(link.ManualShiftX[0], -100.0f);
    EXPECT_FLOAT_EQ(link.ManualShiftX[1], 0.0f);
    Click(256, 156);  // after "2)Calibrate +y"
    EXPECT_EQ(link.ManualStep, 0);
    EXPECT_FLOAT_EQ(link.R11, -10.0f);
    EXPECT_FLOAT_EQ(link.R12, 0.0f);
    EXPECT_FLOAT_EQ(link.R21, 0.0f);
    EXPECT_FLOAT_EQ(link.R22, 10.0f);
    EXPECT_EQ(link.IsLinked, 1);
    EXPECT_FALSE(context_.MoveEvent.IsSet());

    Click(266, 256);
    const MoveRequestData request = Pending();
    EXPECT_DOUBLE_EQ(request.stageDX, -100e-9);
    EXPECT_DOUBLE_EQ(request.stageDY, 0.0);
    EXPECT_FALSE(request.tilt);
    EXPECT_TRUE(context_.MoveEvent.IsSet());
    EXPECT_EQ(Logged(), (LogRows{{"Result", "Calibrating X axis is Done. Next->Y axis"},
                                 {"Result", "Calibrating Y axis is Done. All calibrations are done."},
                                 {"Result", "Stage is moved 100 nm"}}));
    // Each click asked the TEM server's query port for the low-dose mode, and only that.
    ASSERT_EQ(fake_.Requests().size(), 3u);
    for (const TemMessage& request : fake_.Requests()) EXPECT_EQ(request.command, TEM_GET_LOW_DOSE_MODE);
}

struct BadCalibration {
    const char* what;
    int x1, y1, x2, y2;  // the two clicks
};

void PrintTo(const BadCalibration& c, std::ostream* out) {
    *out << c.what;
}

class ImageWindowBadCalibration : public ImageWindowClicks,
                                  public ::testing::WithParamInterface<BadCalibration> {};

TEST_P(ImageWindowBadCalibration, KeepsTheOldMatrix) {
    SetMatrix(3.0f, 0.5f, -0.5f, 3.0f);
    link.IsLinked = 1;
    link.ManualStep = 1;
    const BadCalibration& c = GetParam();
    Click(c.x1, c.y1);
    Click(c.x2, c.y2);
    EXPECT_EQ(link.ManualStep, 0);
    EXPECT_FLOAT_EQ(link.R11, 3.0f);
    EXPECT_FLOAT_EQ(link.R12, 0.5f);
    EXPECT_FLOAT_EQ(link.R21, -0.5f);
    EXPECT_FLOAT_EQ(link.R22, 3.0f);
    EXPECT_EQ(link.IsLinked, 1);
    ASSERT_FALSE(log_.Rows().empty());
    EXPECT_EQ(Logged().back(), (std::pair<std::string, std::string>{"Result", "Bad calibration."}));
    EXPECT_FALSE(context_.MoveEvent.IsSet());
}

INSTANTIATE_TEST_SUITE_P(Clicks, ImageWindowBadCalibration,
                         ::testing::Values(BadCalibration{"same point twice", 300, 280, 300, 280},
                                           BadCalibration{"along one line", 356, 256, 156, 256},
                                           BadCalibration{"X click next to the centre", 262, 259, 256, 156},
                                           BadCalibration{"Y click next to the centre", 356, 256, 256, 247}),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name) {
                                 if (ch == ' ') ch = '_';
                             }
                             return name;
                         });

TEST_F(ImageWindowClicks, AxesCloserThanSixtyDegreesAreWarnedAboutAndStillCalibrated) {
    link.Distance = 1500;
    link.ManualStep = 1;
    Click(156, 256);  // x shift (100, 0)
    Click(176, 196);  // y shift (80, 60): cosine 0.8
    EXPECT_EQ(link.IsLinked, 1);
    EXPECT_FLOAT_EQ(link.R11, 15.0f);
    EXPECT_FLOAT_EQ(link.R12, -20.0f);
    EXPECT_FLOAT_EQ(link.R21, 0.0f);
    EXPECT_FLOAT_EQ(link.R22, 25.0f);
    EXPECT_EQ(Logged(), (LogRows{{"Result", "Calibrating X axis is Done. Next->Y axis"},
                                 {"Error", "Warning. The measured X and Y Axis aren't perpendicular enough."},
                                 {"Result", "Calibrating Y axis is Done. All calibrations are done."}}));
}

TEST_F(ImageWindowClicks, ClicksDoNothingWhileTheLiveViewIsOffOrTheModeQueryFails) {
    link.IsLinked = 1;
    link.ManualStep = 1;
    tv.IsRunning = 0;
    Click(300, 300);
    EXPECT_TRUE(fake_.Requests().empty());  // not even the mode is asked
    tv.IsRunning = 1;
    fake_.FailCommand(TEM_GET_LOW_DOSE_MODE);
    Click(300, 300);
    EXPECT_EQ(fake_.Requests().size(), 1u);
    EXPECT_EQ(link.ManualStep, 1);
    link.ManualStep = 0;
    Click(300, 300);
    EXPECT_FALSE(context_.MoveEvent.IsSet());
    EXPECT_TRUE(log_.Rows().empty());
}

TEST_F(ImageWindowClicks, TheNewMatrixIsShownInTheGridThatShowsTheLinkStage) {
    link.ShowProperties();
    context_.CurrentFunction = &link;
    link.Distance = 1000;
    link.ManualStep = 1;
    Click(356, 256);
    Click(256, 156);
    // "Matrix" follows "Basic" and "Build Linkage".
    EXPECT_FLOAT_EQ(context_.PropertyGrid.GetFloat(2, 0), -10.0f);
    EXPECT_FLOAT_EQ(context_.PropertyGrid.GetFloat(2, 3), 10.0f);
}

TEST_F(ImageWindowClicks, ClicksOutsideTheWindowAreIgnored) {
    link.ManualStep = 1;
    for (const auto& [x, y] : {std::pair{-1, 100}, std::pair{100, 512}, std::pair{INT_MIN, INT_MAX}})
        Click(x, y);
    EXPECT_EQ(link.ManualStep, 1);
    EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(ImageWindowClicks, UnlinkedOrBeyondTheSecondStepAClickDoesNothing) {
    for (int32_t step : {0, -1, 3}) {
        link.ManualStep = step;
        link.IsLinked = step == 3 ? 1 : 0;
        Click(400, 100);
        EXPECT_EQ(link.ManualStep, step);
    }
    EXPECT_FALSE(context_.MoveEvent.IsSet());
    EXPECT_TRUE(log_.Rows().empty());
}

TEST_F(ImageWindowClicks, AMatrixThatIsNotFiniteSendsNoMove) {
    SetMatrix(std::nanf(""), 0.0f, 0.0f, 1.0f);
    link.IsLinked = 1;
    Click(300, 256);
    EXPECT_FALSE(context_.MoveEvent.IsSet());
    const MoveRequestData request = Pending();
    EXPECT_DOUBLE_EQ(request.stageDX, 0.0);
    EXPECT_FALSE(request.tilt);
    EXPECT_EQ(Logged(), (LogRows{{"Error", "A move by a value that is not a finite number is not sent."}}));
}

}  // namespace
