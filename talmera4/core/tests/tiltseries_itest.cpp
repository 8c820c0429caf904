// The tilt series with scripted images of known shift and scripted defocus measurements, against a TEM
// stand-in that records every request: tracking bounds, the Z decision, the labels, the summary lines and
// the return of the stage.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "protocol/ServerAddresses.h"
#include "support/FakeTemFixture.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/FTiltSeries.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/WaitUntil.h"
#include "testsupport/talmera4/SampleModule.h"
#include "testsupport/talmera4/ScriptedModule.h"

namespace {

using instrument_fakes::FakeTem;

constexpr int32_t kSide = CFTiltSeries::BinnedSize;  // binned 1:1, so one image pixel is one binned pixel

// A noise texture moved so that ImageShift reads (shift.x, shift.y) from the unmoved texture to it. The
// image wraps around, as the correlation does.
std::vector<float> Texture(PixelShift shift) {
    std::vector<float> image(static_cast<size_t>(kSide) * kSide);
    for (int32_t r = 0; r < kSide; ++r) {
        for (int32_t c = 0; c < kSide; ++c) {
            // Each pixel takes a hash of the texture point (c + shift.x, r - shift.y), wrapped
            // into the image and cut to its low byte, so values run 0 to 255 and a shifted texture
            // is the same pattern moved. Adding kSide keeps both operands non-negative for shifts
            // between -kSide and kSide.
            const uint32_t u = static_cast<uint32_t>((c + shift.x + kSide) % kSide);
            const uint32_t v = static_cast<uint32_t>((r - shift.y + kSide) % kSide);
            uint32_t h = u * 73856093u ^ v * 19349663u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            image[static_cast<size_t>(r) * kSide + c] = static_cast<float>(h & 0xFF);
        }
    }
    return image;
}

// The label count and labels 8 and 9 of each image on show, as the show module saw them.
struct Labels {
    int32_t count = 0;
    std::string defocus, shift;  // labels 8 and 9
};

class TiltSeriesScripted : public FakeTemFixture {
protected:
    TiltSeriesScripted() {
        for (ScriptedModule* module : {&emRuns_, &flatField_, &show_, &save_}) module->Init();
        series_.Init();
        // PixelSize 2 makes one binned pixel 2 A. A zero interval and zero settle time keep the
        // series from waiting between tilts.
        series_.PixelSize = 2.0f;
        series_.TimeInterval = 0;
        series_.FirstTiltSettleMs = 0;
        // Each acquisition hands out the next scripted image; .at throws once a series asks for
        // more images than Run gave.
        emRuns_.Work = [this](int) {
            std::vector<float>& image = images_.at(acquired_++);
            em_.SetImage(image, kSide, kSide);
        };
        show_.Work = [this](int) {
            const EmImageReader image = em_.ReadImage();
            const MRCHeader& header = image.Header();
            // Each label is copied as 80 bytes and then cut at its first NUL, so a label that
            // fills its whole field still ends.
            labels_.push_back({header.nlabl, std::string(header.label[7], 80).c_str(),
                               std::string(header.label[8], 80).c_str()});
        };
        // The stage starts at nonzero values of its own, so the final return can be checked
        // against them.
        fake_.StageX = kX0;
        fake_.StageY = kY0;
        fake_.StageZ = kZ0;
        fake_.StageAlpha = kAlpha0;
    }

    // A series over the angles with one image and one measured defocus per angle.
    void Run(int32_t step, int32_t start, int32_t end, std::vector<std::vector<float>> images,
             std::deque<std::optional<float>> defoci) {
        // Images and defoci are used in order, one of each per angle. acquired_ restarts at 0 so
        // that a later series in the same test starts from the first image.
        images_ = std::move(images);
        acquired_ = 0;
        // The lambda owns its copy of the deque and pops one value per call, so an empty optional
        // scripts a failed fit at that angle.
        series_.DefocusOfImage = [defoci]() mutable {
            const std::optional<float> next = defoci.front();
            defoci.pop_front();
            return next;
        };
        series_.RunSeries(step, start, end);
    }
    std::vector<std::string> Results() const {
        std::vector<std::string> texts;
        for (const auto& row : log_.Rows()) {
            if (row.channel == "Result") texts.push_back(row.text);
        }
        return texts;
    }
    // Every recorded request of the given command, in arrival order.
    std::vector<TemMessage> Sets(int32_t command) const {
        std::vector<TemMessage> sets;
        for (const TemMessage& m : fake_.Requests()) {
            if (m.command == command) sets.push_back(m);
        }
        return sets;
    }

    static constexpr double kX0 = 1e-6, kY0 = -2e-6, kZ0 = 5e-7, kAlpha0 = 3.0;
    // The scripted EM camera is the one started; the real one's object only holds the current image.
    ScriptedModule emRuns_{context_, ModuleEMCam};
    CFEMCam em_{context_};
    ScriptedModule flatField_{context_, ModuleFlatField};
    ScriptedModule show_{context_, ModuleShowImage};
    ScriptedModule save_{context_, ModuleSaveImage};
    CFTiltSeries series_{context_};
    std::vector<std::vector<float>> images_;
    size_t acquired_ = 0;  // images of the current series handed out
    std::vector<Labels> labels_;
};

TEST_F(TiltSeriesScripted, TextureShiftsReadAsScripted) {
    const PixelShift shift{255, -100};
    const std::vector<float> a = Texture({0, 0}), b = Texture(shift);
    EXPECT_EQ(ImageShift(a.data(), b.data(), kSide, kSide), shift);
}

TEST_F(TiltSeriesScripted, TrackingBoundsZDecisionLabelsSummaryAndRestore) {
    // Image-to-image shifts (255, -100), (1, 0), (-256, -156), (-255, 1) add up to (255, -100),
    // (256, -100), (0, -256) and (-255, -255): 256 either way stops the XY correction.
    const PixelShift positions[] = {{0, 0}, {255, -100}, {256, -100}, {0, -256}, {-255, -255}};
    std::vector<std::vector<float>> images;
    for (const PixelShift& p : positions) images.push_back(Texture(p));
    // A negative first defocus is a valid reference; a negative one later, or one 10000 A or more away
    // from the reference, leaves Z alone.
    Run(10, -20, 20, std::move(images), {-500.0f, 1000.0f, -200.0f, 9499.0f, 9500.0f});

    // Xshift is -2 A times the accumulated y shift and Yshift is -2 A times the accumulated x
    // shift: (255, -100) gives 200 and -510. Each image's decision lines come before its own #
    // line, so the pair after #0 belongs to #1.
    const std::vector<std::string> expected = {
        "#0 TiltAngle=-20    Xshift=0(A)    Yshift=0(A)    Zshift=0(A)",
        "XY shift is corrected",
        "Z height is corrected",
        "#1 TiltAngle=-10    Xshift=200(A)    Yshift=-510(A)    Zshift=1500(A)",
        "XY shift isn't corrected",
        "Z height isn't corrected",
        "#2 TiltAngle=  0    Xshift=200(A)    Yshift=-512(A)    Zshift=0(A)",
        "XY shift isn't corrected",
        "Z height is corrected",
        "#3 TiltAngle= 10    Xshift=512(A)    Yshift=0(A)    Zshift=9999(A)",
        "XY shift is corrected",
        "Z height isn't corrected",
        "#4 TiltAngle= 20    Xshift=510(A)    Yshift=510(A)    Zshift=0(A)",
    };
    EXPECT_EQ(Results(), expected);
    for (const auto& row : log_.Rows()) EXPECT_NE(row.channel, "Error") << row.text;

    const std::vector<std::pair<std::string, std::string>> labels = {
        {" MeasuredDefocus(A).... -500", " Relative XY shfit.....     0     0"},
        {" MeasuredDefocus(A).... 1000", " Relative XY shfit.....   255  -100"},
        {" MeasuredDefocus(A).... -200", " Relative XY shfit.....     1     0"},
        {" MeasuredDefocus(A).... 9499", " Relative XY shfit.....  -256  -156"},
        {" MeasuredDefocus(A).... 9500", " Relative XY shfit.....  -255     1"},
    };
    ASSERT_EQ(labels_.size(), labels.size());
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels_[i].count, 9) << i;
        EXPECT_EQ(labels_[i].defocus, labels[i].first) << i;
        EXPECT_EQ(labels_[i].shift, labels[i].second) << i;
    }

    // X follows the image's y shift and Y its x shift, 2 A per binned pixel, from the position at the time;
    // then the return to the start.
    const double a = 2e-10;
    const auto xy = Sets(TEM_SET_STAGE_XY);
    // There are two corrections, for #1 and #4, plus the return. xy[1] adds 255 a to both axes for
    // (-255, -255), starting from the position the first correction left.
    ASSERT_EQ(xy.size(), 3u);
    EXPECT_NEAR(xy[0].value1, kX0 + 100 * a, 1e-15);
    EXPECT_NEAR(xy[0].value2, kY0 - 255 * a, 1e-15);
    EXPECT_NEAR(xy[1].value1, kX0 + 100 * a + 255 * a, 1e-15);
    EXPECT_NEAR(xy[1].value2, kY0 - 255 * a + 255 * a, 1e-15);
    const auto z = Sets(TEM_SET_STAGE_Z);
    ASSERT_EQ(z.size(), 3u);
    // Both Z corrections count from the first defocus of -500: first 1500 A, then 9999 A on top of
    // it.
    EXPECT_NEAR(z[0].value1, kZ0 + 1500e-10, 1e-15);
    EXPECT_NEAR(z[1].value1, kZ0 + 1500e-10 + 9999e-10, 1e-15);

    const auto requests = fake_.Requests();
    ASSERT_GE(requests.size(), 3u);
    // The last three requests restore tilt, then XY, then Z, each to its start value.
    const TemMessage* last = &requests[requests.size() - 3];
    EXPECT_EQ(last[0].command, TEM_SET_STAGE_ALPHA);
    EXPECT_EQ(last[0].value1, kAlpha0);
    EXPECT_EQ(last[1].command, TEM_SET_STAGE_XY);
    EXPECT_EQ(last[1].value1, kX0);
    EXPECT_EQ(last[1].value2, kY0);
    EXPECT_EQ(last[2].command, TEM_SET_STAGE_Z);
    EXPECT_EQ(last[2].value1, kZ0);
    EXPECT_EQ(fake_.StageX, kX0);
    EXPECT_EQ(fake_.StageY, kY0);
    EXPECT_EQ(fake_.StageZ, kZ0);
    EXPECT_EQ(fake_.StageAlpha, kAlpha0);
}

TEST_F(TiltSeriesScripted, OnlyAFailedFitLeavesZAlone) {
    struct Case {
        const char* name;
        std::deque<std::optional<float>> defoci;
        std::vector<std::string> zLines;
        std::vector<double> zSets;  // A added to Z by each correction
    };
    // Zero counts as a measured defocus, so a correction of 0 still sends a Z set. A failed first
    // fit leaves no reference, so no later image moves Z. A failed later fit skips only that
    // image, and 600 - 100 gives the third image's 500 A.
    const Case cases[] = {
        {"no first fit: no reference", {std::nullopt, 1000.0f, 500.0f}, {"isn't", "isn't"}, {}},
        {"a failed fit later", {100.0f, std::nullopt, 600.0f}, {"isn't", "is"}, {500.0}},
        {"zero is a defocus", {0.0f, 0.0f, 9999.0f}, {"is", "is"}, {0.0, 9999.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t resultsBefore = Results().size(), zBefore = Sets(TEM_SET_STAGE_Z).size();
        Run(10, -10, 10, std::vector<std::vector<float>>(3, Texture({0, 0})), c.defoci);
        const std::vector<std::string> results = Results();
        std::vector<std::string> zLines;
        for (size_t i = resultsBefore; i < results.size(); ++i) {
            const std::string& text = results[i];
            // Keeps the word after "Z height ", which is "is" or "isn't".
            if (text.rfind("Z height ", 0) == 0) zLines.push_back(text.substr(9, text.find(' ', 9) - 9));
        }
        EXPECT_EQ(zLines, c.zLines);
        const auto z = Sets(TEM_SET_STAGE_Z);
        // Counts are taken relative to before this case, because the fake keeps every request
        // across cases.
        ASSERT_EQ(z.size(), zBefore + c.zSets.size() + 1);  // the corrections and the return
        double expected = kZ0;
        for (size_t i = 0; i < c.zSets.size(); ++i) {
            expected += c.zSets[i] * 1e-10;
            EXPECT_NEAR(z[zBefore + i].value1, expected, 1e-15);
        }
        EXPECT_EQ(z.back().value1, kZ0);
    }
}

TEST_F(TiltSeriesScripted, AStopEndsTheSeriesBeforeTheNextTiltOrDuringItsWaitAndTheStageReturns) {
    struct Case {
        const char* name;
        bool duringTheWait;  // else during the first acquisition
        size_t tilts;        // the series' tilts before the return
    };
    const Case cases[] = {{"during the first acquisition", false, 1},
                          {"during the wait after a tilt", true, 2}};
    // Far longer than the bound of the wait below: only a wait cut short ends the series within it.
    series_.TimeInterval = 120000;
    series_.StartAngle = -10;
    series_.EndAngle = 10;
    series_.AngleStep = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        images_ = std::vector<std::vector<float>>(3, Texture({0, 0}));
        acquired_ = 0;
        labels_.clear();
        series_.DefocusOfImage = [] { return std::optional<float>(1000.0f); };
        const size_t tiltsBefore = Sets(TEM_SET_STAGE_ALPHA).size();
        // In the first case, the stop is requested from inside the first acquisition.
        emRuns_.Work = [this, &c](int) {
            em_.SetImage(images_.at(acquired_++), kSide, kSide);
            if (!c.duringTheWait) series_.RequestStop();
        };
        ASSERT_TRUE(series_.Start());
        if (c.duringTheWait) {
            // The test waits for two tilt requests, with one image acquired. The 30 s bound below
            // can then hold only if the stop cuts short the 120 s wait.
            EXPECT_TRUE(WaitUntil([&] { return Sets(TEM_SET_STAGE_ALPHA).size() >= tiltsBefore + 2; }));
            series_.RequestStop();
        }
        ASSERT_TRUE(series_.DoneEvent.Wait(30000)) << "the series went on after the stop";
        // Either way only the first image is acquired and shown, and the return adds one tilt
        // request, back to the start angle.
        EXPECT_EQ(acquired_, 1u);
        EXPECT_EQ(labels_.size(), 1u);
        EXPECT_EQ(Results().back(), "Tilt Series is stopped at image 1/3");
        const auto tilts = Sets(TEM_SET_STAGE_ALPHA);
        ASSERT_EQ(tilts.size(), tiltsBefore + c.tilts + 1);
        EXPECT_EQ(tilts.back().value1, kAlpha0);
        EXPECT_EQ(fake_.StageAlpha, kAlpha0);
        EXPECT_EQ(fake_.StageZ, kZ0);
    }
}

TEST_F(TiltSeriesScripted, MeasurementWithoutHighTensionOrFitEndsWithAnErrorLine) {
    // A flat image fails the fit. The failing high-tension command stays failing for the third
    // call, which has no image and logs only the image line. So each call logs exactly one line,
    // and every row is an Error.
    std::vector<float> flat(static_cast<size_t>(kSide) * kSide, 7.0f);
    em_.SetImage(flat, kSide, kSide);
    EXPECT_FALSE(series_.MeasureDefocus());
    fake_.FailCommand(TEM_GET_HT);
    EXPECT_FALSE(series_.MeasureDefocus());
    em_.SetImage({}, 0, 0);
    EXPECT_FALSE(series_.MeasureDefocus());
    std::vector<std::string> errors;
    for (const auto& row : log_.Rows()) {
        ASSERT_EQ(row.channel, "Error") << row.text;
        errors.push_back(row.text);
    }
    const std::vector<std::string> expected = {
        "Tilt Series: no defocus fits the acquired image.",
        "Tilt Series: the TEM did not answer the high-tension request.",
        "Tilt Series: no EM image of at least 512 x 512 pixels to measure.",
    };
    EXPECT_EQ(errors, expected);
}

}  // namespace
