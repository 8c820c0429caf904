// The DE-20 camera back-end through the client library stand-in against the DE server stand-in: the
// property calls each path makes, images equal to what the server sent, references, and the server's faults.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "camserver/de20/DE20Camera.h"
#include "camserver/de20/DE20Requests.h"
#include "camserver/de20/DisplayConversion.h"
#include "platform/win/MessageBox.h"
#include "sim/de20/VirtualDeServer.h"
#include "support/PatientLimits.h"

namespace {

// Region bounds are inclusive pixel indices, followed by binning and the stop byte, which defaults
// to 0.
CameraCommand Command(int exposureMs, int left, int top, int right, int bottom, int binX, int binY,
                      uint8_t stop = 0) {
    return CameraCommand{exposureMs, left, top, right, bottom, binX, binY, stop};
}

// Hashes the pixels' bytes (two per pixel) into 16 lowercase hex digits, the same text the server
// records as the value of its getImage call.
std::string Hash(const std::vector<uint16_t>& pixels) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, de::ImageHash(pixels.data(), pixels.size() * 2));
    return text;
}

class DE20CameraTest : public ::testing::Test {
protected:
    // The server must already be running. ConnectCamera must list both cameras. The calls made
    // while connecting are cleared, so each test sees only its own.
    void SetUp() override {
        ASSERT_TRUE(virtual_.running());
        GiveDeClientPatientLimits();
        camera_.Endpoint.commandPort = server().commandPort();
        camera_.Endpoint.imagePort = server().imagePort();
        auto t = camera_.Begin();
        ASSERT_EQ(camera_.ConnectCamera(t), (std::vector<std::string>{"DE-20", "DE-20 Live"}));
        server().clearCalls();
    }

    de::DeServer& server() { return virtual_.server(); }

    // The server's log since the last look, one text per call.
    std::vector<std::string> Calls() {
        // Reading also clears the server's log, so each call to this returns only what happened
        // since the last look.
        std::vector<std::string> texts;
        for (const de::DeCall& call : server().calls()) texts.push_back(call.text());
        server().clearCalls();
        return texts;
    }

    // The property calls alone, as "name=value".
    std::vector<std::string> PropertiesSet() {
        // Clears every logged call, not only the property calls it keeps.
        std::vector<std::string> set;
        for (const de::DeCall& call : server().calls()) {
            if (call.method == "setProperty") set.push_back(call.name + "=" + call.value);
        }
        server().clearCalls();
        return set;
    }

    // The 25 in the options shows up as "Frames Per Second" 25.000000, and correction is the last
    // field.
    DE20Answer Em(const CameraCommand& command, int correction = 2, int cameraIndex = 0) {
        auto t = camera_.Begin();
        return AcquireEmImage(camera_, t, command, {cameraIndex, 25, false, correction});
    }

    // Camera 1 by default. The converted display image is written into reply_.
    DE20Answer Tv(const CameraCommand& command, int correction = 2, int cameraIndex = 1) {
        auto t = camera_.Begin();
        return tv_.Acquire(camera_, t, command, cameraIndex, correction, reply_.data());
    }

    de::VirtualDeServer virtual_;
    DE20Camera camera_;
    TVAcquisition tv_;
    // Prefilled with 7 so a test can tell whether the display conversion wrote the buffer.
    std::vector<uint8_t> reply_ = std::vector<uint8_t>(kDisplayPixels, 7);
};

TEST_F(DE20CameraTest, AnEmImageIsPreparedInOrderAndEqualsWhatTheServerSent) {
    std::vector<uint16_t> pixels;
    {
        auto t = camera_.Begin();
        const DE20Answer answer =
            AcquireEmImage(camera_, t, Command(1000, 0, 0, 1023, 1023, 2, 1), {0, 25, false, 2});
        // 1024 columns at binning 2 give 512; 1024 rows at binning 1 stay 1024.
        ASSERT_EQ(answer.size.width, 512);
        ASSERT_EQ(answer.size.height, 1024);
        ASSERT_NE(answer.image, nullptr);
        pixels.assign(answer.image, answer.image + 512 * 1024);
    }
    // The exact order of calls: camera list, selection, sensor size, then the settings. The ROI is
    // given unbinned (1024). 1000 ms is sent as 1.000001 s. The image size is read back, the
    // correction is set raw and then as requested, and getImage comes last with the hash as its
    // value.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{
                  R"(getCameraNames [] "" "" ok)",
                  R"(setCameraName [DE-20] "DE-20" "" ok)",
                  R"(getProperty [DE-20] "Sensor Size X" "4096" ok)",
                  R"(getProperty [DE-20] "Sensor Size Y" "4096" ok)",
                  R"(setProperty [DE-20] "Acquisition Mode" "Single Capture" ok)",
                  R"(setProperty [DE-20] "Autosave Raw Frames" "Discard" ok)",
                  R"(setProperty [DE-20] "Autosave Summed Image" "Discard" ok)",
                  R"(setProperty [DE-20] "Autosave Frames - Format" "MRC" ok)",
                  R"(setProperty [DE-20] "Binning Algorithm" "Average" ok)",
                  R"(setProperty [DE-20] "Binning X" "2" ok)",
                  R"(setProperty [DE-20] "Binning Y" "1" ok)",
                  R"(setProperty [DE-20] "ROI Offset X" "0" ok)",
                  R"(setProperty [DE-20] "ROI Offset Y" "0" ok)",
                  R"(setProperty [DE-20] "ROI Dimension X" "1024" ok)",
                  R"(setProperty [DE-20] "ROI Dimension Y" "1024" ok)",
                  R"~(setProperty [DE-20] "Exposure Time (seconds)" "1.000001" ok)~",
                  R"(setProperty [DE-20] "Frames Per Second" "25.000000" ok)",
                  R"(getProperty [DE-20] "Image Size X" "512" ok)",
                  R"(getProperty [DE-20] "Image Size Y" "1024" ok)",
                  R"(setProperty [DE-20] "Autosave Frames - Format for Corrected Images" "16bit" ok)",
                  R"(setProperty [DE-20] "Correction Mode" "Uncorrected Raw" ok)",
                  R"(setProperty [DE-20] "Correction Mode" "Gain and Dark Corrected" ok)",
                  R"(getImage [DE-20] "512x1024" ")" + Hash(pixels) + R"(" ok)",
              }));
}

// Images of areas that grow, shrink, move and change binning in turn each equal what the server sent, the
// last pixel included, whatever buffers the camera kept or made anew between them.
TEST_F(DE20CameraTest, ImagesOfChangingAreasEqualWhatTheServerSent) {
    struct Area {
        int left, top, right, bottom, binX, binY;
        int width, height;
    };
    // Each row is an inclusive region, its binning and the expected size. For example, 100..1123
    // spans 1024 columns, which binning 2 turns into 512.
    const Area areas[] = {{0, 0, 255, 127, 1, 1, 256, 128},
                          {0, 0, 1023, 1023, 1, 1, 1024, 1024},
                          {512, 256, 767, 511, 1, 1, 256, 256},
                          {0, 0, 2047, 2047, 2, 2, 1024, 1024},
                          {100, 40, 1123, 1063, 2, 1, 512, 1024},
                          {0, 0, 1535, 1023, 1, 1, 1536, 1024},
                          {8, 8, 71, 39, 1, 1, 64, 32}};
    for (const Area& a : areas) {
        const std::string size = std::to_string(a.width) + "x" + std::to_string(a.height);
        std::vector<uint16_t> pixels;
        {
            auto t = camera_.Begin();
            const DE20Answer answer = AcquireEmImage(
                camera_, t, Command(10, a.left, a.top, a.right, a.bottom, a.binX, a.binY), {0, 25, false, 0});
            ASSERT_EQ(answer.size.width, a.width) << size;
            ASSERT_EQ(answer.size.height, a.height) << size;
            ASSERT_NE(answer.image, nullptr) << size;
            pixels.assign(answer.image, answer.image + static_cast<size_t>(a.width) * a.height);
        }
        // The last call is getImage: its name is the size text and its value is the hash.
        const std::vector<de::DeCall> calls = server().calls();
        server().clearCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().name, size);
        EXPECT_EQ(calls.back().value, Hash(pixels)) << size;
    }
}

TEST_F(DE20CameraTest, ModesSetTheirAcquisitionAndCorrectionProperties) {
    auto t = camera_.Begin();
    // Mode 0 at 250 ms and 40 frames per second. The indices follow the first test's order, where
    // index 1 is "Autosave Raw Frames", 11 is the exposure and 12 the frame rate.
    camera_.PrepareAcquisition(t, 0, 250, 40, 1, 1, false, true, 0, 0, 0, 63, 63);
    EXPECT_NE(camera_.GrabImage(t), nullptr);
    const std::vector<std::string> single = PropertiesSet();
    EXPECT_EQ(single[1], "Autosave Raw Frames=Save");
    EXPECT_EQ(single[11], "Exposure Time (seconds)=0.250001");
    EXPECT_EQ(single[12], "Frames Per Second=40.000000");
    EXPECT_EQ(single.back(), "Correction Mode=Uncorrected Raw");

    // Mode 1 switches the acquisition mode to Live Mode, and this call ends with dark-only
    // correction.
    camera_.PrepareAcquisition(t, 1, 100, 25, 1, 1, true, true, 1, 0, 0, 63, 63);
    EXPECT_NE(camera_.GrabImage(t), nullptr);
    const std::vector<std::string> live = PropertiesSet();
    EXPECT_EQ(std::vector<std::string>(live.begin(), live.begin() + 4),
              (std::vector<std::string>{"Acquisition Mode=Live Mode", "Autosave Raw Frames=Discard",
                                        "Autosave Summed Image=Discard", "Binning Algorithm=Average"}));
    EXPECT_EQ(live.back(), "Correction Mode=Dark Corrected");
    EXPECT_TRUE(camera_.IsCameraInserted(t));
    EXPECT_TRUE(camera_.IsCameraCooled(t));
}

TEST_F(DE20CameraTest, ARepeatedTvCommandOnlyGrabs) {
    const CameraCommand command = Command(100, 0, 0, 1023, 1023, 2, 2);
    // The first TV request prepares in full (more than 10 properties) and writes the display
    // reply.
    ASSERT_TRUE(Tv(command).size.ok());
    EXPECT_GT(PropertiesSet().size(), 10u);
    EXPECT_NE(std::count(reply_.begin(), reply_.end(), 0), kDisplayPixels);

    // Unchanged, and with only the correction changed: the two properties of the grab.
    for (int correction : {2, 0}) {
        // With correction 2 and with correction 0, the repeat sets the same three properties and
        // nothing else.
        const DE20Answer again = Tv(command, correction);
        EXPECT_EQ(again.size.width, 512);
        EXPECT_NE(again.image, nullptr);
        EXPECT_EQ(PropertiesSet(),
                  (std::vector<std::string>{"Autosave Frames - Format for Corrected Images=16bit",
                                            "Correction Mode=Uncorrected Raw",
                                            "Correction Mode=Gain and Dark Corrected"}));
    }
    // The stop byte either way, another camera, or an EM request in between: prepared anew.
    auto prepares = [&](const CameraCommand& c, int cameraIndex) {
        Tv(c, 2, cameraIndex);
        const std::vector<std::string> set = PropertiesSet();
        return !set.empty() && set.front() == "Acquisition Mode=Live Mode";
    };
    // In order: a changed stop byte, the byte changed back, a switch to camera 0, an unchanged
    // repeat (no preparation), an EM request in between, and a changed exposure.
    EXPECT_TRUE(prepares(Command(100, 0, 0, 1023, 1023, 2, 2, 1), 1));
    EXPECT_TRUE(prepares(command, 1));
    EXPECT_TRUE(prepares(command, 0));
    EXPECT_FALSE(prepares(command, 0));
    ASSERT_TRUE(Em(Command(100, 0, 0, 63, 63, 1, 1)).size.ok());
    server().clearCalls();
    EXPECT_TRUE(prepares(command, 0));
    EXPECT_TRUE(prepares(Command(101, 0, 0, 1023, 1023, 2, 2), 0));
}

TEST_F(DE20CameraTest, TvRegionsOfAnySideAreConvertedWithinTheFrame) {
    for (const CameraCommand& command :
         {Command(100, 0, 0, 999, 499, 1, 1), Command(100, 100, 100, 355, 355, 1, 1),
          Command(100, 0, 0, 2047, 1023, 2, 2)}) {
        // Zeroed first so every non-zero pixel was written by this conversion. Some saturated
        // pixels and over half mid-tone ones are expected for every region shape.
        std::fill(reply_.begin(), reply_.end(), 0);
        const DE20Answer answer = Tv(command);
        ASSERT_NE(answer.image, nullptr);
        EXPECT_GT(std::count(reply_.begin(), reply_.end(), 255), 0);
        EXPECT_GT(std::count_if(reply_.begin(), reply_.end(), [](uint8_t v) { return v > 0 && v < 255; }),
                  kDisplayPixels / 2);
    }
}

// One failing case: the size codes expected back, and the message box text, or null when no box
// may appear.
struct FailedPreparation {
    const char* what;
    CameraCommand command;
    int cameraIndex;
    PreparedSize expected;
    const char* box;
};

TEST_F(DE20CameraTest, FailedPreparationsGiveTheirCodesAndNoImage) {
    // Bad geometry gives -2 and no box. A camera index outside the two listed gives -1 and a box.
    // Column 4096 lies past the last one of a 4096-wide sensor.
    const std::vector<FailedPreparation> cases = {
        {"left -1", Command(100, -1, 0, 1023, 1023, 1, 1), 0, {-2, -2}, nullptr},
        {"right beyond the sensor", Command(100, 0, 0, 4096, 1023, 1, 1), 0, {-2, -2}, nullptr},
        {"binning 0", Command(100, 0, 0, 1023, 1023, 0, 1), 0, {-2, -2}, nullptr},
        {"no camera 2",
         Command(100, 0, 0, 1023, 1023, 1, 1),
         2,
         {-1, -1},
         "Selected camera is out of range."},
        {"no camera -1",
         Command(100, 0, 0, 1023, 1023, 1, 1),
         -1,
         {-1, -1},
         "Selected camera is out of range."},
    };
    for (const FailedPreparation& c : cases) {
        // Made anew per case, so the box count is per case.
        win::MessageBoxRecorder boxes;
        const DE20Answer answer = Em(c.command, 2, c.cameraIndex);
        EXPECT_EQ(answer.size.width, c.expected.width) << c.what;
        EXPECT_EQ(answer.size.height, c.expected.height) << c.what;
        EXPECT_EQ(answer.image, nullptr) << c.what;
        ASSERT_EQ(boxes.Shown().size(), c.box ? 1u : 0u) << c.what;
        if (c.box) {
            EXPECT_EQ(boxes.Shown()[0].text, c.box);
            EXPECT_EQ(boxes.Shown()[0].caption, "Error");
        }
    }
    // None of the failed preparations reached getImage.
    for (const std::string& call : Calls()) EXPECT_EQ(call.find("getImage"), std::string::npos) << call;
}

TEST_F(DE20CameraTest, ARefusedPropertyFailsTheRequest) {
    // A refused ROI or frame-rate property makes the size -3. The correction mode is set after the
    // image size has been read, so that case only loses the image.
    for (const char* refused : {"ROI Offset X", "Frames Per Second", "Correction Mode"}) {
        de::DeFaults faults;
        faults.refusedProperties = {refused};
        server().setFaults(faults);
        const DE20Answer answer = Em(Command(100, 0, 0, 63, 63, 1, 1));
        EXPECT_EQ(answer.image, nullptr) << refused;
        if (std::string(refused) != "Correction Mode") {
            EXPECT_EQ(answer.size.width, -3) << refused;
            EXPECT_EQ(answer.size.height, -3) << refused;
        }
    }
    for (const std::string& call : Calls()) EXPECT_EQ(call.find("getImage"), std::string::npos) << call;
    // Once the faults are cleared, the next request yields an image again.
    server().setFaults({});
    EXPECT_NE(Em(Command(100, 0, 0, 63, 63, 1, 1)).image, nullptr);
}

TEST_F(DE20CameraTest, AnImageOfAnotherSizeIsNotRead) {
    de::DeFaults faults;
    faults.oversizeImage = true;
    server().setFaults(faults);
    // The size is still reported as 64, but the call log ends at the correction setting, with no
    // getImage.
    const DE20Answer answer = Em(Command(100, 0, 0, 63, 63, 1, 1));
    EXPECT_EQ(answer.size.width, 64);
    EXPECT_EQ(answer.image, nullptr);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls.back(), R"(setProperty [DE-20] "Correction Mode" "Gain and Dark Corrected" ok)");
}

TEST_F(DE20CameraTest, ALostConnectionIsMadeAgainAtTheNextRequest) {
    // The first fault truncates images, the second drops the connection after three calls. Each
    // fails one request, and the next request gets an image.
    de::DeFaults faults;
    faults.shortImages = true;
    server().setFaults(faults);
    EXPECT_EQ(Em(Command(100, 0, 0, 63, 63, 1, 1)).image, nullptr);
    server().setFaults({});
    EXPECT_NE(Em(Command(100, 0, 0, 63, 63, 1, 1)).image, nullptr);

    faults = {};
    faults.disconnectAfter = 3;
    server().setFaults(faults);
    EXPECT_EQ(Em(Command(100, 0, 0, 63, 63, 1, 1)).image, nullptr);
    const DE20Answer after = Em(Command(100, 0, 0, 63, 63, 1, 1));
    EXPECT_TRUE(after.size.ok());
    EXPECT_NE(after.image, nullptr);
}

TEST(DE20CameraWithoutServer, RequestsFailWithTheListMessage) {
    de::VirtualDeServer closed;
    DE20Camera camera;
    camera.Endpoint.commandPort = closed.server().commandPort();
    camera.Endpoint.imagePort = closed.server().imagePort();
    // Stopped before any connection: ConnectCamera returns no names and shows no box, so the three
    // boxes below come from the image request and the reference.
    closed.server().stop();
    win::MessageBoxRecorder boxes;
    auto t = camera.Begin();
    EXPECT_TRUE(camera.ConnectCamera(t).empty());
    EXPECT_TRUE(boxes.Shown().empty());
    const DE20Answer answer = AcquireEmImage(camera, t, Command(100, 0, 0, 63, 63, 1, 1), {});
    EXPECT_EQ(answer.size.width, -1);
    EXPECT_EQ(answer.size.height, -1);
    EXPECT_FALSE(camera.AcquireReference(t, 0, 2.0f, true));
    std::vector<std::string> texts;
    for (const auto& box : boxes.Shown()) texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Unable to get list of available cameras",
                                               "Unable to get list of available cameras",
                                               "Unable to select camera."}));
    EXPECT_FALSE(camera.IsCameraInserted(t));
}

TEST(DE20CameraRestartedServer, RequestsFailWhileItIsDownAndWorkOnceItIsBack) {
    const vmic::Config config;
    vmic::Microscope microscope(config);
    vmic::LocalState state(microscope);
    de::DeServerOptions options;
    // Ports of 0 let the first server choose. options then takes the ports it got, so the second
    // server starts where the camera already points.
    options.commandPort = options.imagePort = 0;
    auto first = std::make_unique<de::DeServer>(config, state);
    ASSERT_TRUE(first->start(options));
    DE20Camera camera;
    camera.Endpoint.commandPort = options.commandPort = first->commandPort();
    camera.Endpoint.imagePort = options.imagePort = first->imagePort();
    auto t = camera.Begin();
    ASSERT_EQ(camera.ConnectCamera(t).size(), 2u);
    EXPECT_NE(AcquireEmImage(camera, t, Command(100, 0, 0, 63, 63, 1, 1), {}).image, nullptr);

    // Destroying the server makes the next request fail with -1 and exactly one box.
    first.reset();
    win::MessageBoxRecorder boxes;
    const DE20Answer down = AcquireEmImage(camera, t, Command(100, 0, 0, 63, 63, 1, 1), {});
    EXPECT_EQ(down.size.width, -1);
    EXPECT_EQ(down.image, nullptr);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Unable to get list of available cameras");

    de::DeServer second(config, state);
    ASSERT_TRUE(second.start(options));
    // There is no new ConnectCamera; the request alone gets through to the restarted server.
    EXPECT_NE(AcquireEmImage(camera, t, Command(100, 0, 0, 63, 63, 1, 1), {}).image, nullptr);
}

TEST_F(DE20CameraTest, ReferencesAreTakenAtBinningOneAndCorrectLaterImages) {
    auto t = camera_.Begin();
    // Region 256..511 at binning 2, while the references below come out 256 x 256, the region at
    // binning 1.
    ASSERT_TRUE(camera_.PrepareAcquisition(t, 0, 100, 25, 2, 2, false, false, 0, 256, 256, 511, 511).ok());
    const uint64_t generation = camera_.Generation(t);
    server().clearCalls();
    ASSERT_TRUE(camera_.AcquireReference(t, 0, 2.0f, true));
    EXPECT_EQ(camera_.Generation(t), generation + 1);
    // Each reference raises the generation by one. A dark reference sets dark mode, binning 1 and
    // its 2 s, then sets the mode back to Normal.
    EXPECT_EQ(PropertiesSet(),
              (std::vector<std::string>{"Exposure Mode=Dark", "Binning X=1", "Binning Y=1",
                                        "Exposure Time (seconds)=2.000000", "Exposure Mode=Normal"}));
    ASSERT_TRUE(camera_.AcquireReference(t, 0, 2.0f, false));
    EXPECT_EQ(camera_.ReferenceWidth(t), 256);
    EXPECT_EQ(camera_.ReferenceHeight(t), 256);
    auto mean = [](const std::vector<float>& v) {
        return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    };
    ASSERT_EQ(camera_.DarkReference(t).size(), 256u * 256u);
    EXPECT_NEAR(mean(camera_.DarkReference(t)), 2.0, 0.5);
    // Expected gain mean: 2 + 0.04 * 2000 = 82, within 3.
    EXPECT_NEAR(mean(camera_.GainReference(t)), 2.0 + 0.04 * 2000, 3.0);

    // Without beam, the dark correction leaves next to nothing, binned or not.
    TemMessage blank;
    blank.command = TEM_BLANK_BEAM;
    blank.flag = 1;
    virtual_.microscope().handle(blank);
    // With the beam blanked, the corrected mean stays below 0.3. n is the binned pixel count, for
    // example 128 * 128 = 16384 at binning 2.
    for (const int bin : {1, 2}) {
        ASSERT_TRUE(
            camera_.PrepareAcquisition(t, 0, 100, 25, bin, bin, false, false, 1, 256, 256, 511, 511).ok());
        const float* image = camera_.GrabImage(t);
        ASSERT_NE(image, nullptr);
        const int n = (256 / bin) * (256 / bin);
        EXPECT_LT(std::accumulate(image, image + n, 0.0) / n, 0.3) << "binning " << bin;
    }
}

TEST_F(DE20CameraTest, ReferenceSizesMustLieOnTheSensor) {
    // 0, -1 and 4097 are not sizes on a 4096 sensor. Each leaves no reference and still ends with
    // the mode set back to Normal.
    for (const int size : {0, -1, 4097}) {
        de::DeFaults faults;
        faults.referenceSize = size;
        server().setFaults(faults);
        auto t = camera_.Begin();
        // The dark flag is false only for size 0, so both kinds of reference are covered.
        EXPECT_FALSE(camera_.AcquireReference(t, 0, 1.0f, size != 0)) << size;
        EXPECT_EQ(camera_.ReferenceWidth(t), 0);
        EXPECT_TRUE(camera_.DarkReference(t).empty());
        EXPECT_TRUE(camera_.GainReference(t).empty());
        const std::vector<std::string> set = PropertiesSet();
        EXPECT_EQ(set.back(), "Exposure Mode=Normal") << size;
    }
}

TEST_F(DE20CameraTest, AReferenceOfAnUnknownCameraShowsBothMessages) {
    win::MessageBoxRecorder boxes;
    auto t = camera_.Begin();
    // Camera 7 is out of range, and the reference shows both the range message and the selection
    // failure.
    EXPECT_FALSE(camera_.AcquireReference(t, 7, 1.0f, true));
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, "Selected camera is out of range.");
    EXPECT_EQ(boxes.Shown()[1].text, "Unable to select camera.");
}

}  // namespace
