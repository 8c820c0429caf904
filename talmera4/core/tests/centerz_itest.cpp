/*
 * Tests CFCenterZ with an EM camera module whose current image the test sets. HeightChange turns
 * the microscope defocus in metres and an image defocus in angstroms into a Z change, or refuses
 * it with a logged error. GetImageDefocus fits the current image and logs a Result line naming the
 * region it used. CenterZHeight reads the defocus from the fake before any Z move. Lines gathers
 * the log texts of one channel.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "protocol/ServerAddresses.h"
#include "support/FakeTemFixture.h"
#include "talmera4/core/FCenterZ.h"
#include "talmera4/core/FEMCam.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

class CenterZTest : public FakeTemFixture {
protected:
    void SetUp() override {
        em_.Init();
        centerZ_.Init();
    }
    // A noise image as the EM camera's current image.
    void SetImage(int32_t nx, int32_t ny) {
        image_.resize(static_cast<size_t>(nx) * ny);
        // The fixed seed makes every image of a given size the same, so the cases repeat.
        std::mt19937 random(4);
        std::normal_distribution<float> noise(100.0f, 10.0f);
        for (float& pixel : image_) pixel = noise(random);
        em_.SetImage(image_, nx, ny);
    }
    std::vector<std::string> Lines(const char* channel) const {
        std::vector<std::string> lines;
        for (const auto& row : log_.Rows())
            if (row.channel == channel) lines.push_back(row.text);
        return lines;
    }
    CFEMCam em_{context_};
    CFCenterZ centerZ_{context_};
    std::vector<float> image_;
};

TEST_F(CenterZTest, HeightChangeDecisionTable) {
    struct Case {
        double temDefocus;
        float measured;
        bool accepted;
        double change;
        const char* error;
    };
    // The change is the measured defocus in metres plus the microscope's: 20000 A is 2e-6 m, so
    // with -1.5e-6 it is 0.5e-6. A negative measurement is refused, and so are changes of 1.1e-6
    // and -1.5e-6, while 1e-6 passes.
    const Case cases[] = {
        {-2e-6, 20000.0f, true, 0.0, nullptr},
        {-1.5e-6, 20000.0f, true, 0.5e-6, nullptr},
        {0.0, 0.0f, true, 0.0, nullptr},
        {-1e-6, 20000.0f, true, 1e-6, nullptr},
        {-1e-6, -3000.0f, false, 0, "CenterZHeight calculate a wrong defocus value."},
        {-2e-6, 5000.0f, false, 0, "CenterZHeight stop a large change in Z Height."},
        {-0.9e-6, 20000.0f, false, 0, "CenterZHeight stop a large change in Z Height."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.temDefocus << " m, " << c.measured << " A");
        const auto rowsBefore = log_.Rows().size();
        const std::optional<double> change = centerZ_.HeightChange(c.temDefocus, c.measured);
        ASSERT_EQ(change.has_value(), c.accepted);
        if (c.accepted) {
            EXPECT_NEAR(*change, c.change, 1e-12);
            EXPECT_EQ(log_.Rows().size(), rowsBefore);
        } else {
            ASSERT_EQ(log_.Rows().size(), rowsBefore + 1);
            EXPECT_EQ(log_.Rows().back().text, c.error);
        }
    }
}

TEST_F(CenterZTest, TileBlockOfTheRegionLine) {
    struct Case {
        int32_t nx, ny;
        bool tilted;
        const char* region;
    };
    // Untilted, the block is a square of the image's smaller side, up to 2048. Tilted, it is a
    // band 512 high and as wide as the smaller side.
    const Case cases[] = {
        {4096, 4096, false, "( 2048 * 2048 central"}, {4096, 4096, true, "( 4096 * 512 central"},
        {1024, 1024, false, "( 1024 * 1024 central"}, {512, 512, false, "( 512 * 512 central"},
        {4096, 2048, false, "( 2048 * 2048 central"}, {4096, 2048, true, "( 2048 * 512 central"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << (c.tilted ? " tilted" : ""));
        SetImage(c.nx, c.ny);
        centerZ_.Tilted = c.tilted;
        ASSERT_TRUE(centerZ_.GetImageDefocus().has_value());
        const auto results = Lines("Result");
        ASSERT_FALSE(results.empty());
        EXPECT_NE(results.back().find(c.region), std::string::npos) << results.back();
        EXPECT_EQ(results.back().rfind("Defocus of the acquired image is ", 0), 0u);
    }
}

TEST_F(CenterZTest, MissingOrSmallImageIsRefused) {
    EXPECT_FALSE(centerZ_.GetImageDefocus().has_value());
    // A side of 511 is refused, while 512 x 512 is fitted above. Both refusals log an Error and
    // send no request.
    SetImage(511, 1024);
    EXPECT_FALSE(centerZ_.GetImageDefocus().has_value());
    EXPECT_EQ(Lines("Error").size(), 2u);
    EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(CenterZTest, ZIsNotSetAfterAFailedRead) {
    SetImage(512, 512);
    fake_.FailCommand(TEM_GET_DEFOCUS);
    EXPECT_FALSE(centerZ_.CenterZHeight());
    // Only the failed get defocus reaches the fake.
    EXPECT_EQ(fake_.Requests().size(), 1u);
    for (const TemMessage& request : fake_.Requests()) EXPECT_NE(request.command, TEM_SET_STAGE_Z);
}

TEST_F(CenterZTest, RunEndsWithDoneEventAndSettingsAre33Bytes) {
    ASSERT_TRUE(centerZ_.Start());
    ASSERT_TRUE(centerZ_.DoneEvent.Wait(20000));
    EXPECT_EQ(centerZ_.IsRunning, 0);
    // Tilted and DefocusHigh are changed after the run, so the reload shows that they were saved.
    centerZ_.Tilted = 1;
    centerZ_.DefocusHigh = 20000.0f;
    ASSERT_TRUE(centerZ_.SaveSetting());
    EXPECT_EQ(std::filesystem::file_size(centerZ_.SettingsPath()), 33u);
    CFCenterZ other(context_);
    ASSERT_TRUE(other.LoadSetting());
    EXPECT_EQ(other.Tilted, 1);
    EXPECT_EQ(other.DefocusHigh, 20000.0f);
}

}  // namespace
