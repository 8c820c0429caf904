// The images of the virtual microscope carry what the acquisition modules measure: Thon rings at the true
// defocus, stage moves as image shifts, the beam spot where the diffraction shift puts it, holes where the
// true values say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <tuple>

#include "sim/vmic/Cameras.h"
#include "sim/vmic/Microscope.h"
#include "sim/vmic/TemRequest.h"
#include "support/ImageAnalysis.h"

namespace vmic {
namespace {

using testing::ToFloat;

CameraCommand TvCommand(int exposureMs = 50) {
    CameraCommand command;
    command.exposureMs = exposureMs;
    command.right = 1023;
    command.bottom = 1023;
    command.binX = command.binY = 2;
    return command;
}

CameraCommand EmCommand(int side, int bin) {
    CameraCommand command;
    command.exposureMs = 500;
    command.left = command.top = 2048 - side * bin / 2;
    command.right = command.left + side * bin - 1;
    command.bottom = command.top + side * bin - 1;
    command.binX = command.binY = bin;
    return command;
}

void Send(Microscope& microscope, int32_t code, double value1 = 0, double value2 = 0, int32_t mode = 0,
          uint8_t flag = 0) {
    microscope.handle(TemRequest(code, value1, value2, mode, flag));
}

double Mean(const std::vector<float>& image) {
    return std::accumulate(image.begin(), image.end(), 0.0) / static_cast<double>(image.size());
}

struct FocusCase {
    double defocusMicrons;  // the TEM setting, as the system sends it
    double zMicrons;        // stage Z away from the eucentric height
};

class TvFocusFrame : public ::testing::TestWithParam<FocusCase> {
protected:
    // A focus-mode TV frame at the case's defocus and height; returns the true defocus.
    double Render(std::vector<float>& frame) {
        const FocusCase c = GetParam();
        Send(microscope_, TEM_SET_LOW_DOSE_MODE, 0, 0, 1);
        Send(microscope_, TEM_SET_DEFOCUS, -c.defocusMicrons * 1e-6);
        Send(microscope_, TEM_SET_STAGE_Z, c.zMicrons * 1e-6);
        frame = ToFloat(TvCamera(microscope_.config()).render(microscope_.snapshot(), TvCommand(), 0));
        return microscope_.trueDefocusAngstrom();
    }

    static constexpr double kPixel = 2.0;  // A per frame pixel: 1 A unbinned at binning 2
    Microscope microscope_;
    const CtfModel model_ = CtfModel::of(Config(), 300);
};

class TvFocusZero : public TvFocusFrame {};
class TvFocusFit : public TvFocusFrame {};

TEST_P(TvFocusZero, FirstZeroOfTheSpectrumIsWhereTheCtfPutsIt) {
    std::vector<float> frame;
    const double truth = Render(frame);
    EXPECT_NEAR(truth, (GetParam().defocusMicrons - GetParam().zMicrons) * 1e4, 1e-6);
    const auto profile = testing::RadialProfile(frame, 512, -1);
    const double zero = model_.zeroFrequency(1, truth) * 512 * kPixel;
    const int from = static_cast<int>(zero * 0.8), to = static_cast<int>(zero * 1.2) + 1;
    const auto lowest = std::min_element(profile.begin() + from, profile.begin() + to) - profile.begin();
    EXPECT_NEAR(static_cast<double>(lowest), zero, std::max(2.0, 0.04 * zero));
}

TEST_P(TvFocusFit, AutoFocusModelFitsTheTrueDefocus) {
    std::vector<float> frame;
    const double truth = Render(frame);
    const auto profile = testing::RadialProfile(frame, 512, 10);
    const double fitted = testing::BestFitDefocus(profile, 512, kPixel, model_, 34, 170, 2000, 30000, 50);
    EXPECT_NEAR(fitted, truth, 250.0);
}

INSTANTIATE_TEST_SUITE_P(Defoci, TvFocusZero,
                         ::testing::Values(FocusCase{2.0, 0.0}, FocusCase{1.0, 0.0}, FocusCase{0.6, 0.0},
                                           FocusCase{2.0, 0.5}, FocusCase{1.2, -0.3}));
// From 1 um on there are enough rings between 30 and 6 A for the fit.
INSTANTIATE_TEST_SUITE_P(Defoci, TvFocusFit,
                         ::testing::Values(FocusCase{2.0, 0.0}, FocusCase{1.0, 0.0}, FocusCase{1.5, 0.0},
                                           FocusCase{2.0, 0.5}, FocusCase{1.2, -0.3}));

TEST(TvSearchFrame, StageMoveShiftsTheImageByItsPixelSize) {
    Microscope microscope;
    const TvCamera camera(microscope.config());
    const auto before = ToFloat(camera.render(microscope.snapshot(), TvCommand(), 0));
    Send(microscope, TEM_SET_STAGE_X, 1500e-9);  // 1500 nm: 18.75 frame pixels of 80 nm
    const auto after = ToFloat(camera.render(microscope.snapshot(), TvCommand(), 1));
    const testing::Shift shift = testing::MeasureShift(before, after, 512);
    // The search view is rotated by -83 degrees: stage +X moves content 18.75 pixels along that angle.
    const double angle = -83.0 * M_PI / 180.0, pixels = 1500.0 / 80.0;
    EXPECT_NEAR(shift.x, pixels * std::cos(angle), 1.0);
    EXPECT_NEAR(shift.y, -pixels * std::sin(angle), 1.0);
}

TEST(TvSearchFrame, DiffractionShiftMovesTheBeamSpotAsConfigured) {
    Microscope microscope;
    for (const auto& [shiftX, shiftY] : {std::pair{0.0, 0.0}, {30 * 1.6e-6, 0.0}, {0.0, -20 * 1.6e-6}}) {
        Send(microscope, TEM_SET_DIFF_BEAM_SHIFT, shiftX, shiftY);
        const PixelOffset spot = microscope.spotOffsetTvPixels();
        // 1.6e-6 per frame pixel, X to the right and Y downwards; frame pixel (256, 256) is half a pixel off
        // the sensor centre.
        EXPECT_DOUBLE_EQ(spot.x, shiftX / 1.6e-6 - 0.5);
        EXPECT_DOUBLE_EQ(spot.y, -shiftY / 1.6e-6 + 0.5);
    }
}

// The beam centring's loop on the rendered frames: correlate with a disc of radius 256, shift the beam
// against the peak's offset (at most 50 pixels up or right), until the offset is within 4 pixels.
TEST(TvSearchFrame, BeamCentringConvergesOnTheSpot) {
    for (const auto& [startX, startY] : {std::pair{60.0, -40.0}, {-90.0, 0.0}, {10.0, 25.0}}) {
        Microscope microscope;
        const TvCamera camera(microscope.config());
        double shiftX = startX * 1.6e-6, shiftY = -startY * 1.6e-6;
        Send(microscope, TEM_SET_DIFF_BEAM_SHIFT, shiftX, shiftY);
        for (int iteration = 0; iteration < 10; ++iteration) {
            const auto frame = ToFloat(camera.render(microscope.snapshot(), TvCommand(), iteration));
            const testing::Shift peak = testing::DiscPeak(frame, 512, 256);
            const int dx = std::min(peak.x - 256, 50), dy = std::min(256 - peak.y, 50);
            shiftX -= dx * 1.6e-6;
            shiftY += dy * 1.6e-6;
            Send(microscope, TEM_SET_DIFF_BEAM_SHIFT, shiftX, shiftY);
            if (dx * dx + dy * dy <= 16) break;
        }
        const PixelOffset spot = microscope.spotOffsetTvPixels();
        EXPECT_LT(std::hypot(spot.x, spot.y), 8.0) << startX << ", " << startY;
    }
}

TEST(TvSearchFrame, HoleSitsWhereTheTrueOffsetSays) {
    Microscope microscope;
    const TvCamera camera(microscope.config());
    for (const double x : {0.0, 1.1e-6, -0.7e-6}) {
        Send(microscope, TEM_SET_STAGE_XY, x, 0.4e-6);
        PixelOffset truth;
        ASSERT_TRUE(microscope.holeOffsetTvPixels(truth));
        const auto frame = ToFloat(camera.render(microscope.snapshot(), TvCommand(), 0));
        // The central 60 x 60 box against a disc of the hole's size, as the hole centring does.
        std::vector<float> box(frame.size(), 0.0f);
        for (int r = 226; r < 286; ++r) {
            for (int c = 226; c < 286; ++c) box[r * 512 + c] = frame[r * 512 + c];
        }
        const testing::Shift peak = testing::DiscPeak(box, 512, 15);
        EXPECT_NEAR(peak.x - 256, truth.x, 2.0);
        EXPECT_NEAR(256 - peak.y, truth.y, 2.0);
    }
}

TEST(TvSearchFrame, HoleLatticeVectorsFollowTheStage) {
    Microscope microscope;
    const auto [alongX, alongY] = microscope.holeLatticeTvPixels();
    EXPECT_NEAR(std::hypot(alongX.x, alongX.y), 50.0, 1e-9);  // 4 um at 80 nm per frame pixel
    EXPECT_NEAR(alongX.x * alongY.x + alongX.y * alongY.y, 0.0, 1e-9);
    // Moving the stage by 0.3 of the pitch along each axis moves the content by 0.3 of the lattice vector
    // (0.3, so that the lattice's own period cannot be mistaken for the move).
    const TvCamera camera(microscope.config());
    for (const auto& [dx, dy, vector] : {std::tuple{1.2e-6, 0.0, alongX}, {0.0, 1.2e-6, alongY}}) {
        Microscope moved;
        const auto before = ToFloat(camera.render(moved.snapshot(), TvCommand(), 0));
        Send(moved, TEM_SET_STAGE_XY, dx, dy);
        const auto after = ToFloat(camera.render(moved.snapshot(), TvCommand(), 1));
        const testing::Shift shift = testing::MeasureShift(before, after, 512);
        EXPECT_NEAR(shift.x, 0.3 * vector.x, 1.0);
        EXPECT_NEAR(shift.y, -0.3 * vector.y, 1.0);
    }
}

TEST(TvSearchFrame, HoleLatticeLinesGiveTheVectorsAndTheDiameter) {
    Microscope microscope;
    const auto [alongX, alongY] = microscope.holeLatticeTvPixels();
    double xx = 0, xy = 0, yx = 0, yy = 0, diameter = 0;
    ASSERT_EQ(std::sscanf(HoleLatticeLines(microscope).c_str(),
                          "x_vector = %lf %lf\ny_vector = %lf %lf\ndiameter = %lf\n", &xx, &xy, &yx, &yy,
                          &diameter),
              5);
    EXPECT_NEAR(xx, alongX.x, 0.005);
    EXPECT_NEAR(xy, alongX.y, 0.005);
    EXPECT_NEAR(yx, alongY.x, 0.005);
    EXPECT_NEAR(yy, alongY.y, 0.005);
    EXPECT_NEAR(diameter, 30.0, 0.005);  // 2.4 um at 80 nm per frame pixel
}

TEST(EmImage, TruthGivesTheDefocusAndTheHoleAtTheCentre) {
    Microscope microscope;
    const EmCamera camera(microscope.config());
    const double pitch = microscope.config().holePitch;
    Point hole;
    int64_t col = 1;
    while (!microscope.specimen().nearestHole({col * pitch, -2 * pitch}, hole)) ++col;
    // The stage at (x, y) centres the view on (-x, -y): 100 nm beside the hole's centre.
    Send(microscope, TEM_SET_STAGE_XY, -hole.x - 100e-9, -hole.y);
    Send(microscope, TEM_SET_DEFOCUS, -1.5e-6);
    Send(microscope, TEM_SET_STAGE_Z, 0.5e-6);  // above the eucentric height: 5000 A less underfocus
    const EmImageTruth truth = camera.truth(microscope.snapshot(), EmCommand(512, 2));
    EXPECT_NEAR(truth.defocusAngstrom, 10000.0, 1e-6);
    ASSERT_TRUE(truth.hole);
    EXPECT_EQ(truth.holeCol, col);
    EXPECT_EQ(truth.holeRow, -2);
    EXPECT_NEAR(truth.offCentre, 100e-9, 1e-12);

    Config holeless;
    holeless.missingHoles = 1.0;
    Microscope carbon(holeless);
    EXPECT_FALSE(EmCamera(holeless).truth(carbon.snapshot(), EmCommand(512, 2)).hole);
}

TEST(EmImage, StageMovesContentAsTheTiltSeriesCorrects) {
    Microscope microscope;
    const EmCamera camera(microscope.config());
    CameraCommand command = EmCommand(512, 1);
    command.exposureMs = 5000;  // enough counts for the content to stand above the shot noise
    const auto before = camera.render(microscope.snapshot(), command, 0);
    Send(microscope, TEM_SET_STAGE_XY, 12e-10, 0.0);  // 12 A along X: 12 rows down
    const auto alongX = camera.render(microscope.snapshot(), command, 1);
    Send(microscope, TEM_SET_STAGE_XY, 0.0, 7e-10);  // 7 A along Y: 7 columns left
    const auto alongY = camera.render(microscope.snapshot(), command, 2);
    const testing::Shift x = testing::MeasureShift(before, alongX, 512);
    const testing::Shift y = testing::MeasureShift(before, alongY, 512);
    EXPECT_EQ(x.x, 0);
    EXPECT_EQ(x.y, 12);
    EXPECT_EQ(y.x, -7);
    EXPECT_EQ(y.y, 0);
}

TEST(EmImage, TiltingAwayFromTheEucentricHeightShiftsTheImage) {
    Microscope microscope;
    const EmCamera camera(microscope.config());
    CameraCommand command = EmCommand(512, 1);
    command.exposureMs = 5000;
    Send(microscope, TEM_SET_STAGE_Z, 0.1e-6);
    const auto flat = camera.render(microscope.snapshot(), command, 0);
    Send(microscope, TEM_SET_STAGE_ALPHA, 5.0);
    const auto tilted = camera.render(microscope.snapshot(), command, 1);
    // The specimen plane 1000 A above the tilt axis moves 1000 sin 5 = 87 A across the axis, along stage Y,
    // which the image shows along its rows.
    const testing::Shift shift = testing::MeasureShift(flat, tilted, 512);
    EXPECT_NEAR(shift.x, 87, 1);
    EXPECT_EQ(shift.y, 0);
}

// The defocus measurements on EM images average the spectra of 512 x 512 tiles: a 2 x 2 block untilted, the
// central column when tilted (along the tilt axis, where the defocus is that of the image centre).
struct EmFitCase {
    double defocusMicrons;
    double tiltDeg;
};

class EmDefocus : public ::testing::TestWithParam<EmFitCase> {};

TEST_P(EmDefocus, TilesFitTheTrueDefocusAtTheCentre) {
    Microscope microscope;
    Send(microscope, TEM_SET_DEFOCUS, -GetParam().defocusMicrons * 1e-6);
    Send(microscope, TEM_SET_STAGE_ALPHA, GetParam().tiltDeg);
    const auto image = EmCamera(microscope.config()).render(microscope.snapshot(), EmCommand(1024, 1), 0);
    const bool tilted = GetParam().tiltDeg != 0.0;
    std::vector<double> profile(257, 0.0);
    const std::vector<int> lefts = tilted ? std::vector<int>{256} : std::vector<int>{0, 512};
    for (int left : lefts) {
        for (int top : {0, 512}) {
            std::vector<float> tile(512 * 512);
            for (int r = 0; r < 512; ++r) {
                std::copy_n(image.begin() + (top + r) * 1024 + left, 512, tile.begin() + r * 512);
            }
            const auto tileProfile = testing::RadialProfile(tile, 512, 6);
            for (int l = 0; l < 257; ++l) profile[l] += tileProfile[l];
        }
    }
    const auto model = CtfModel::of(microscope.config(), 300);
    const double fitted = testing::BestFitDefocus(profile, 512, 1.0, model, 17, 85, 2000, 30000, 50);
    EXPECT_NEAR(fitted, microscope.trueDefocusAngstrom(), 250.0);
}

INSTANTIATE_TEST_SUITE_P(Images, EmDefocus,
                         ::testing::Values(EmFitCase{2.0, 0.0}, EmFitCase{1.2, 0.0}, EmFitCase{2.0, 30.0},
                                           EmFitCase{1.5, -45.0}));

TEST(EmImage, CountsFollowDoseAndBinning) {
    Microscope microscope;
    const EmCamera camera(microscope.config());
    const auto unbinned = camera.render(microscope.snapshot(), EmCommand(256, 1), 0);
    const auto binned = camera.render(microscope.snapshot(), EmCommand(256, 2), 0);
    // 0.04 counts per ms and pixel for 500 ms, plus a dark level of 2 per pixel.
    EXPECT_NEAR(Mean(unbinned), 22.0, 1.5);
    EXPECT_NEAR(Mean(binned), 88.0, 6.0);
}

TEST(Blanking, GivesDarkFramesOnBothCameras) {
    Microscope microscope;
    const TvCamera tv(microscope.config());
    const EmCamera em(microscope.config());
    EXPECT_GT(Mean(ToFloat(tv.render(microscope.snapshot(), TvCommand(), 0))), 30.0);
    for (int32_t code : {int32_t{TEM_BLANK_BEAM}, int32_t{TEM_LOWER_SCREEN}, int32_t{TEM_CLOSE_COL_VALVES}}) {
        Microscope dark;
        Send(dark, code, 0, 0, 0, 1);
        // Only the dark level remains: 2 counts per unbinned pixel, 4 pixels to a frame pixel.
        EXPECT_NEAR(Mean(ToFloat(tv.render(dark.snapshot(), TvCommand(), 0))), 8.0, 0.5) << code;
        EXPECT_NEAR(Mean(em.render(dark.snapshot(), EmCommand(256, 1), 0)), 2.0, 0.2) << code;
    }
}

// The broken grid square lies where the config puts it: bright exposures inside show only the beam, gain
// and dark (their spread is the shot noise's), those just outside the specimen's contrast as well.
TEST(EmptyArea, BrightExposuresInsideShowOnlyTheBeam) {
    Microscope microscope;
    const Config& config = microscope.config();
    const EmCamera camera(config);
    const double inside = config.emptyAreaSide / 2 - 0.2e-6, outside = config.emptyAreaSide / 2 + 0.2e-6;
    struct Case {
        double dx, dy;
        bool empty;
    };
    for (const Case& c : {Case{0.0, 0.0, true}, Case{inside, 0.0, true}, Case{0.0, -inside, true},
                          Case{outside, 0.0, false}, Case{0.0, -outside, false}}) {
        Send(microscope, TEM_SET_STAGE_XY, config.emptyAreaX + c.dx, config.emptyAreaY + c.dy);
        const auto image = camera.render(microscope.snapshot(), EmCommand(512, 1), 0);
        const double mean = Mean(image);
        double variance = 0.0;
        for (float v : image) variance += (v - mean) * (v - mean);
        variance /= static_cast<double>(image.size());
        // 20 counts and a dark level of 2 per pixel. Shot noise alone has a variance of 20 (the gain's spread
        // adds a few tenths); the specimen's contrast adds more than a fifth of that.
        EXPECT_NEAR(mean, 22.0, 0.5) << c.dx << ", " << c.dy;
        if (c.empty) {
            EXPECT_LT(variance, 21.0) << c.dx << ", " << c.dy;
        } else {
            EXPECT_GT(variance, 24.0) << c.dx << ", " << c.dy;
        }
    }
}

TEST(Noise, IsFixedBySeedAndFrame) {
    Microscope microscope;
    const EmCamera camera(microscope.config());
    const auto a = camera.render(microscope.snapshot(), EmCommand(128, 1), 5);
    const auto b = camera.render(microscope.snapshot(), EmCommand(128, 1), 5);
    const auto c = camera.render(microscope.snapshot(), EmCommand(128, 1), 6);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

}  // namespace
}  // namespace vmic
