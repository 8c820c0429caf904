#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "talmera4/console/ImageWnd.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FTVCam.h"

namespace {

constexpr ui::Colour kBlue = 0xFF0000;
constexpr ui::Colour kYellow = 0x00FFFF;

struct Mark {
    const char* label;  // nullptr: the hole at the centre
    int x, y;
};

// The hole search's marks over a live view in search mode, with the module's default mesh vectors
// (50, 0) and (0, 50) and Diameter 30; the running flag and the mode are raised by hand.
class HoleMeshOverlay : public ::testing::Test {
protected:
    HoleMeshOverlay() {
        holes.Init();
        wnd.Init();
        holes.Display = 1;
        tv.IsRunning = 1;
        tv.SearchMode = 1;
    }
    ~HoleMeshOverlay() override { tv.IsRunning = 0; }

    // A blue pixel within a pixel of (x, y).
    static bool BlueNear(const ui::Canvas& view, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (view.GetPixel(x + dx, y + dy) == kBlue) return true;
            }
        }
        return false;
    }
    static int CountColour(const ui::Canvas& view, ui::Colour colour) {
        int count = 0;
        for (int y = 0; y < view.Height(); ++y) {
            for (int x = 0; x < view.Width(); ++x) count += view.GetPixel(x, y) == colour;
        }
        return count;
    }
    // A hollow blue circle of radius r around (x, y): its four extreme points, nothing at the centre.
    static void ExpectRing(const ui::Canvas& view, int x, int y, int r) {
        EXPECT_TRUE(BlueNear(view, x - r, y) && BlueNear(view, x + r, y)) << x << "," << y;
        EXPECT_TRUE(BlueNear(view, x, y - r) && BlueNear(view, x, y + r)) << x << "," << y;
        EXPECT_FALSE(BlueNear(view, x, y)) << x << "," << y;
    }
    // A label of two glyphs, its top-left corner at (x - 8, y - 6): the sign's middle bar (row 3) and
    // the outer top pixels of X or Y (row 0, first and last column) in yellow.
    static void ExpectLabel(const ui::Canvas& view, int x, int y) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(view.GetPixel(x - 8 + column, y - 3), kYellow) << x << "," << y;
        }
        EXPECT_EQ(view.GetPixel(x - 2, y - 6), kYellow) << x << "," << y;
        EXPECT_EQ(view.GetPixel(x + 2, y - 6), kYellow) << x << "," << y;
    }

    ModuleContext context;
    CFTVCam tv{context};
    CFFindHole holes{context};
    CImageWnd wnd{context};
};

TEST_F(HoleMeshOverlay, DrawsTheHoleAndItsFourNeighboursLabelled) {
    const ui::Canvas view = context.ImageWindow.View();
    const Mark marks[] = {
        {nullptr, 256, 256}, {"+X", 306, 256}, {"+Y", 256, 306}, {"-X", 206, 256}, {"-Y", 256, 206}};
    for (const Mark& mark : marks) {
        ExpectRing(view, mark.x, mark.y, 15);
        if (mark.label != nullptr) ExpectLabel(view, mark.x, mark.y);
    }
    // "+" has a vertical bar, "-" none: the signs sit at their own circles.
    EXPECT_EQ(view.GetPixel(306 - 6, 256 - 5), kYellow);
    EXPECT_NE(view.GetPixel(206 - 6, 256 - 5), kYellow);
    // "+X", "+Y", "-X" and "-Y" have 22, 19, 18 and 15 pixels, and nothing else is yellow.
    EXPECT_EQ(CountColour(view, kYellow), 74);
}

TEST_F(HoleMeshOverlay, FollowsTheVectorsAndTheDiameter) {
    holes.XVector[0] = 40;
    holes.XVector[1] = -30;
    holes.YVector[0] = 35;
    holes.YVector[1] = 45;
    holes.Diameter = 21;  // radius 10
    const ui::Canvas view = context.ImageWindow.View();
    const Mark marks[] = {{"+X", 296, 226}, {"+Y", 291, 301}, {"-X", 216, 286}, {"-Y", 221, 211}};
    ExpectRing(view, 256, 256, 10);
    for (const Mark& mark : marks) {
        ExpectRing(view, mark.x, mark.y, 10);
        ExpectLabel(view, mark.x, mark.y);
    }
}

struct Condition {
    const char* what;
    bool display, live, search;
};

void PrintTo(const Condition& c, std::ostream* out) {
    *out << c.what;
}

class HoleMeshOverlayHidden : public HoleMeshOverlay, public ::testing::WithParamInterface<Condition> {};

TEST_P(HoleMeshOverlayHidden, NothingIsDrawn) {
    holes.Display = GetParam().display;
    tv.IsRunning = GetParam().live;
    tv.SearchMode = GetParam().search;
    const ui::Canvas view = context.ImageWindow.View();
    EXPECT_EQ(CountColour(view, kBlue), 0);
    EXPECT_EQ(CountColour(view, kYellow), 0);
    EXPECT_EQ(view.GetPixel(263, 256), 0x0000FFu);  // the red centre mark stays
}

INSTANTIATE_TEST_SUITE_P(Conditions, HoleMeshOverlayHidden,
                         ::testing::Values(Condition{"DisplayOff", false, true, true},
                                           Condition{"LiveViewOff", true, false, true},
                                           Condition{"NotSearchMode", true, true, false}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST_F(HoleMeshOverlay, SettingsFarBeyondTheWindowAreDrawnOutsideIt) {
    holes.XVector[0] = INT_MAX;
    holes.XVector[1] = INT_MIN;
    holes.Diameter = INT_MAX;
    const ui::Canvas view = context.ImageWindow.View();
    ExpectLabel(view, 256, 306);
    ExpectLabel(view, 256, 206);
    EXPECT_EQ(CountColour(view, kYellow), 19 + 15);  // only "+Y" and "-Y" lie in the window
}

}  // namespace
