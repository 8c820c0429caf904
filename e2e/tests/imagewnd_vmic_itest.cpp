#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Thread.h"
#include "support/TrueGeometry.h"
#include "support/VirtualRig.h"
#include "talmera4/console/ImageWnd.h"
#include "talmera4/console/MoveThread.h"
#include "talmera4/console/RibbonLayout.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FTVCam.h"
#include "talmera4/core/InstrumentSteps.h"
#include "testsupport/WaitUntil.h"

namespace {

constexpr int kHoleRadius = 15;  // TV pixels: the virtual grid's 2.4 um holes at 80 nm a pixel
constexpr ui::Colour kBlue = 0xFF0000;
// Holes sit up to 1.25 px off their lattice site along each axis, and the mesh vectors are whole pixels:
// two holes one vector apart may be 4.2 px further apart or closer than the vector says.
constexpr double kLatticeSlack = 5.0;

struct Point {
    double x = 0.0, y = 0.0;
};

// Where the window shows the point of the frame at a true offset (x right, y up from frame pixel (256,
// 256)): the frame's row 256 - y is shown bottom row first, at client row 511 - (256 - y).
Point ClientOf(const vmic::PixelOffset& offset) {
    return {256.0 + offset.x, 255.0 + offset.y};
}

// Where the picture, as the window shows it, has a hole near the client point: the best match of a disc of
// the hole's size within a box of four radii around the point, found as an operator would find it by eye.
Point HoleOnScreen(const ui::Picture& picture, int x, int y) {
    const ui::Canvas screen = picture.Render();
    std::vector<uint8_t> around(ui::Picture::kBytes, 0);  // the screen moved so that (x, y) is at (256, 256)
    for (int row = 0; row < ui::Picture::kSize; ++row) {
        for (int column = 0; column < ui::Picture::kSize; ++column) {
            const int sx = column + x - 256, sy = row + y - 256;
            if (sx < 0 || sy < 0 || sx >= screen.Width() || sy >= screen.Height()) continue;
            around[static_cast<size_t>(row) * ui::Picture::kSize + column] =
                ui::RedOf(screen.GetPixel(sx, sy));
        }
    }
    // The offset counts y towards lower rows, which on the screen is upwards.
    const PixelShift offset = DiscOffset(around.data(), 4 * kHoleRadius, kHoleRadius);
    return {static_cast<double>(x + offset.x), static_cast<double>(y - offset.y)};
}

// The frame shift (before minus after, x right, y up) that a stage move in nm makes.
Point ShiftOf(const StageMatrix& m, double dX, double dY) {
    const double det = m.r11 * m.r22 - m.r12 * m.r21;
    return {(m.r22 * dX - m.r12 * dY) / det, (-m.r21 * dX + m.r11 * dY) / det};
}

// The image window over the live view of the virtual microscope, with the move thread and the ribbon's
// move commands; the hole search's marks use the grid's true lattice.
class ImageWindowOnTheMicroscope : public ::testing::Test {
protected:
    ImageWindowOnTheMicroscope() {
        tv.Init();
        link.Init();
        holes.Init();
        wnd.Init();
        LoadRibbon(ribbon);
        BindMoveCommands(ribbon, rig.context);
        StartMoveThread(rig.context, moveThread);
        truth = TrueStageMatrix(rig);
    }
    ~ImageWindowOnTheMicroscope() override { EndMoveThread(rig.context, moveThread); }

    // Moves the stage, past the request log, so that the nearest hole lies at the frame offset.
    void PlaceHole(double x, double y) {
        const vmic::PixelOffset now = TrueHoleOffset(rig);
        const double dx = now.x - x, dy = now.y - y;
        const auto& microscope = rig.instrument.microscope();
        rig.SetMicroscope(TEM_SET_STAGE_X,
                          microscope.actualStageX() + (truth.r11 * dx + truth.r12 * dy) * 1e-9);
        rig.SetMicroscope(TEM_SET_STAGE_Y,
                          microscope.actualStageY() + (truth.r21 * dx + truth.r22 * dy) * 1e-9);
    }
    // Lets the picture show a frame taken after the last stage move: a grab returns a frame requested after
    // it began, which the display shows right after; the second grab returns once the display has come
    // round again.
    void ShowNewFrames() {
        std::vector<uint8_t> frame(CFTVCam::kFrameBytes);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(tv.GrabTVFrame(frame.data()));
    }
    size_t StageSets() { return rig.instrument.microscope().requests().temRequests(TEM_SET_STAGE_XY).size(); }
    // Runs the action and waits until the move thread has set the stage once more.
    void AndWaitForTheMove(const std::function<void()>& action) {
        const size_t before = StageSets();
        action();
        ASSERT_TRUE(WaitUntil([&] { return StageSets() > before; }));
    }
    void Click(const Point& at) {
        rig.context.ImageWindow.Click(ui::MouseButton::Left, static_cast<int>(std::lround(at.x)),
                                      static_cast<int>(std::lround(at.y)));
    }
    // Offset from the window's centre (256, 256) of the nearest hole, in client pixels.
    double HoleFromCentre() {
        const Point at = ClientOf(TrueHoleOffset(rig));
        return std::hypot(at.x - 256.0, at.y - 256.0);
    }
    bool HasLine(const std::string& text) const {
        const auto rows = rig.log.Rows();
        return std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row.text == text; });
    }
    bool HasLineStartingWith(const std::string& text) const {
        const auto rows = rig.log.Rows();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const auto& row) { return row.text.rfind(text, 0) == 0; });
    }

    VirtualRig rig;
    CFTVCam tv{rig.context};
    CFLinkStage link{rig.context};
    CFFindHole holes{rig.context};
    CImageWnd wnd{rig.context};
    ui::Ribbon ribbon;
    win::Thread moveThread;
    StageMatrix truth{};
};

// The frames' "up" is down on the screen: the hole is found on the screen where the true offset puts it
// with the rows shown bottom first, not mirrored.
TEST_F(ImageWindowOnTheMicroscope, ShowsAHoleWhereItsTrueOffsetSays) {
    PlaceHole(12.0, -15.0);
    ASSERT_TRUE(tv.Start());
    ShowNewFrames();
    const Point expected = ClientOf(TrueHoleOffset(rig));
    const Point seen = HoleOnScreen(rig.context.ImageWindow, 256, 256);
    std::printf("hole at true client (%.1f, %.1f), seen at (%.0f, %.0f)\n", expected.x, expected.y, seen.x,
                seen.y);
    EXPECT_NEAR(seen.x, expected.x, 1.5);
    EXPECT_NEAR(seen.y, expected.y, 1.5);
    EXPECT_GT(std::fabs(seen.y - 256.0), 10.0);  // off the centre in y, so a mirror would show
}

TEST_F(ImageWindowOnTheMicroscope, AClickOnAHoleAfterToScreenBringsItToTheCentre) {
    ASSERT_TRUE(tv.Start());
    link.Distance = 3000;
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(link.DoneEvent.Wait(kPatientRunMs));
    ASSERT_EQ(link.IsLinked, 1);
    const Point targets[] = {{18, -12}, {-15, 14}, {8, 20}, {-20, -9}, {13, 6}, {-4, -21}};
    double worst = 0.0;
    for (const Point& target : targets) {
        PlaceHole(target.x, target.y);
        ShowNewFrames();
        const Point seen = HoleOnScreen(rig.context.ImageWindow, 256, 256);
        AndWaitForTheMove([&] { Click(seen); });
        const double error = HoleFromCentre();
        std::printf("hole clicked at (%.0f, %.0f): %.2f px from the centre after the move\n", seen.x, seen.y,
                    error);
        worst = std::max(worst, error);
    }
    std::printf("click to centre after ToScreen: largest error %.2f px over %zu holes\n", worst,
                std::size(targets));
    EXPECT_LE(worst, 2.0);
    EXPECT_TRUE(HasLineStartingWith("Stage is moved "));
}

TEST_F(ImageWindowOnTheMicroscope, AManualCalibrationMatchesTheTrueGeometryAndMovesToTheNextHoles) {
    PlaceHole(0.0, 1.0);  // under the centre mark
    const vmic::PixelOffset start = TrueHoleOffset(rig);
    ASSERT_TRUE(tv.Start());
    link.Distance = 4500;
    const double distance = link.Distance;
    ASSERT_EQ(ribbon.Press(ID_RIBCAL_TOSCREENMANUAL), ui::RibbonPress::Ran);
    // After each calibration move the operator clicks the hole where the screen now shows it.
    const auto clickTheMovedHole = [&](double dX, double dY) {
        ShowNewFrames();
        const Point shift = ShiftOf(truth, dX, dY);
        const Point near = ClientOf({start.x - shift.x, start.y - shift.y});
        Click(HoleOnScreen(rig.context.ImageWindow, static_cast<int>(std::lround(near.x)),
                           static_cast<int>(std::lround(near.y))));
    };
    AndWaitForTheMove([&] { ribbon.Press(ID_RIBCAL_TOSCREENMX); });
    clickTheMovedHole(distance, 0.0);
    EXPECT_EQ(link.ManualStep, 2);
    AndWaitForTheMove([&] { ribbon.Press(ID_RIBCAL_TOSCREENRX); });
    AndWaitForTheMove([&] { ribbon.Press(ID_RIBCAL_TOSCREENMY); });
    clickTheMovedHole(0.0, distance);
    AndWaitForTheMove([&] { ribbon.Press(ID_RIBCAL_TOSCREENRY); });
    EXPECT_TRUE(HasLine("Calibrating X axis is Done. Next->Y axis"));
    EXPECT_TRUE(HasLine("Calibrating Y axis is Done. All calibrations are done."));
    ASSERT_EQ(link.IsLinked, 1);
    const double error = MatrixError(link, truth);
    std::printf("matrix (%.2f %.2f; %.2f %.2f), true (%.2f %.2f; %.2f %.2f) nm/px\n", link.R11.load(),
                link.R12.load(), link.R21.load(), link.R22.load(), truth.r11, truth.r12, truth.r21,
                truth.r22);
    std::printf("manual calibration with Distance %d nm: %.2f %% from the true geometry\n",
                link.Distance.load(), 100.0 * error);
    EXPECT_LT(error, 0.03);

    // The hole search steps along +X, then along +Y, each step bringing the neighbour under the centre.
    rig.BuildHoleMesh(holes, 3, 2);
    for (uint32_t next : {1u, 4u}) {  // (1, 0), then (1, 1)
        holes.NextHole = next;
        ASSERT_TRUE(holes.GoNextHole());
        const double off = HoleFromCentre();
        std::printf("hole %u: %.2f px from the centre\n", next, off);
        EXPECT_LE(off, kLatticeSlack) << next;
    }
}

TEST_F(ImageWindowOnTheMicroscope, TheMarksLieOnTheHolesAndPlusYIsWhereAPlusYStepTakesTheStage) {
    PlaceHole(0.0, 1.0);
    rig.BuildHoleMesh(holes, 3, 2);
    holes.Display = 1;
    ASSERT_TRUE(tv.Start());
    ShowNewFrames();
    ASSERT_EQ(tv.SearchMode, 1);
    const ui::Canvas view = rig.context.ImageWindow.View();
    const int x[2] = {holes.XVector[0], holes.XVector[1]}, y[2] = {holes.YVector[0], holes.YVector[1]};
    const struct {
        const char* label;
        int cx, cy;
    } marks[] = {{"+X", 256 + x[0], 256 + x[1]},
                 {"+Y", 256 + y[0], 256 + y[1]},
                 {"-X", 256 - x[0], 256 - x[1]},
                 {"-Y", 256 - y[0], 256 - y[1]}};
    for (const auto& mark : marks) {
        int ring = 0;  // blue points of the circle, every 10 degrees
        for (int degrees = 0; degrees < 360; degrees += 10) {
            const double a = degrees * 3.14159265358979 / 180.0;
            const int px = static_cast<int>(std::lround(mark.cx + kHoleRadius * std::cos(a)));
            const int py = static_cast<int>(std::lround(mark.cy + kHoleRadius * std::sin(a)));
            bool blue = false;
            for (int d = -1; d <= 1 && !blue; ++d) {
                blue = view.GetPixel(px + d, py) == kBlue || view.GetPixel(px, py + d) == kBlue;
            }
            ring += blue;
        }
        EXPECT_GE(ring, 33) << mark.label;
        const Point seen = HoleOnScreen(rig.context.ImageWindow, mark.cx, mark.cy);
        std::printf("%s mark at (%d, %d), hole seen at (%.0f, %.0f)\n", mark.label, mark.cx, mark.cy, seen.x,
                    seen.y);
        EXPECT_LE(std::hypot(seen.x - mark.cx, seen.y - mark.cy), kLatticeSlack) << mark.label;
    }

    // One row further along the mesh: the stage step brings the hole under "+Y" to the centre.
    link.R11 = static_cast<float>(truth.r11);
    link.R12 = static_cast<float>(truth.r12);
    link.R21 = static_cast<float>(truth.r21);
    link.R22 = static_cast<float>(truth.r22);
    const auto& microscope = rig.instrument.microscope();
    const double x0 = microscope.actualStageX(), y0 = microscope.actualStageY();
    holes.CurrentHole = 0;  // (0, 0)
    holes.NextHole = 5;     // (0, 1)
    ASSERT_TRUE(holes.GoNextHole());
    const vmic::PixelOffset after = TrueHoleOffset(rig);
    const Point shift =
        ShiftOf(truth, (microscope.actualStageX() - x0) * 1e9, (microscope.actualStageY() - y0) * 1e9);
    const Point before = ClientOf({after.x + shift.x, after.y + shift.y});
    std::printf("the hole now at the centre was at (%.1f, %.1f); \"+Y\" at (%d, %d)\n", before.x, before.y,
                marks[1].cx, marks[1].cy);
    EXPECT_LE(std::hypot(before.x - marks[1].cx, before.y - marks[1].cy), kLatticeSlack);
    EXPECT_LE(HoleFromCentre(), kLatticeSlack);
}

struct Ignored {
    const char* what;
    int32_t mode;
    bool queryFails;
};

void PrintTo(const Ignored& c, std::ostream* out) {
    *out << c.what;
}

class IgnoredClicks : public ImageWindowOnTheMicroscope, public ::testing::WithParamInterface<Ignored> {};

TEST_P(IgnoredClicks, MoveNothing) {
    tv.IsRunning = 1;  // the running flag alone: the click needs no frames
    link.IsLinked = 1;
    rig.instrument.microscope().handle(vmic::TemRequest(TEM_SET_LOW_DOSE_MODE, 0.0, 0.0, GetParam().mode));
    if (GetParam().queryFails) rig.instrument.microscope().faults().failCommand(TEM_GET_LOW_DOSE_MODE);
    rig.context.ImageWindow.Click(ui::MouseButton::Left, 300, 200);
    tv.IsRunning = 0;
    const auto entries = rig.instrument.microscope().requests().entries();
    ASSERT_EQ(entries.size(), 1u);  // the mode query, and no move
    EXPECT_EQ(entries[0].port, rig.instrument.temQueryPort());
    EXPECT_EQ(std::get<TemMessage>(entries[0].request).command, TEM_GET_LOW_DOSE_MODE);
    EXPECT_TRUE(rig.log.Rows().empty());
    std::lock_guard lock(rig.context.MoveRequestLock);
    EXPECT_EQ(rig.context.MoveRequest.stageDX, 0.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, IgnoredClicks,
                         ::testing::Values(Ignored{"Focus", 1, false}, Ignored{"Exposure", 3, false},
                                           Ignored{"QueryFails", 0, true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
