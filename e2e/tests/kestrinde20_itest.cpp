// KestrinDE20 between the operator program's camera client and the DE server stand-in over the virtual
// microscope: EM images equal to what the DE server sent, TV frames, the failure rows and zero replies, the
// reference buttons and the status controls.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "camserver/de20/KestrinDE20Ids.h"
#include "protocol/ServerAddresses.h"
#include "sim/de20/VirtualDeServer.h"
#include "support/PatientLimits.h"
#include "talmera4/core/CameraClient.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/SyntheticImage.h"
#include "testsupport/camserver/KestrinDE20Fixture.h"

namespace {

// The server on the DE server's ports, waiting as long for its clients and the DE server as they wait
// for it.
KestrinDE20Fixture::Setup PatientSetup(de::VirtualDeServer& de) {
    GiveDeClientPatientLimits();
    KestrinDE20Fixture::Setup setup;
    setup.endpoint = {"127.0.0.1", de.server().commandPort(), de.server().imagePort()};
    setup.commandLimit = setup.replyLimit = kPatientReply;
    return setup;
}

class KestrinDE20EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(de_.running());
        server_ = std::make_unique<KestrinDE20Fixture>(PatientSetup(de_));
        de_.server().clearCalls();
        CameraIP.Set("127.0.0.1");
        GivePatientLimits(client_);
        client_.EmPort = server_->EmPort();
        client_.TvPort = server_->TvPort();
    }

    // The DE server's calls since the last look.
    std::vector<de::DeCall> Calls() {
        std::vector<de::DeCall> calls = de_.server().calls();
        de_.server().clearCalls();
        return calls;
    }

    // The property sets since the last look, as "name=value".
    std::vector<std::string> PropertiesSet() {
        std::vector<std::string> set;
        for (const de::DeCall& call : Calls()) {
            if (call.method == "setProperty") set.push_back(call.name + "=" + call.value);
        }
        return set;
    }

    bool EmImageIsZeros(size_t pixels) const {
        return std::all_of(client_.EmImage, client_.EmImage + pixels, [](float v) { return v == 0.0f; });
    }

    // An EM request, then its row: the server writes the row after the reply has gone, so the client can
    // hold the image before the row is in the list.
    bool AcquireAndAwaitItsRow() {
        const size_t before = server_->RowsStarting("Acquire Image").size();
        return client_.AcquireEM() && server_->AwaitRows("Acquire Image", before + 1);
    }

    void Press(const std::string& target) {
        auto& actions = server_->Ui();
        std::string error;
        ASSERT_TRUE(actions.Press(target, &error)) << error;
        server_->Dialog().WaitCameraTasks();
    }

    de::VirtualDeServer de_;
    std::unique_ptr<KestrinDE20Fixture> server_;
    CCameraClient client_;
};

TEST_F(KestrinDE20EndToEnd, AnEmImageIsTheImageTheDEServerSent) {
    ASSERT_EQ(client_.SetEMRegion(1000, 0, 0, 1023, 1023, 2, 1), std::make_pair(512, 1024));
    ASSERT_TRUE(AcquireAndAwaitItsRow());
    const std::vector<de::DeCall> calls = Calls();
    std::vector<uint16_t> pixels(512 * 1024);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const float v = client_.EmImage[i];
        ASSERT_TRUE(v >= 0.0f && v <= 65535.0f && std::floor(v) == v) << i << " " << v;
        pixels[i] = static_cast<uint16_t>(v);
    }
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016" PRIx64, de::ImageHash(pixels.data(), pixels.size() * 2));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().method, "getImage");
    EXPECT_EQ(calls.back().name, "512x1024");
    EXPECT_EQ(calls.back().value, hash);
    const auto set = [&calls](const std::string& name) {
        for (const de::DeCall& call : calls) {
            if (call.method == "setProperty" && call.name == name) return call.value;
        }
        return std::string("not set");
    };
    EXPECT_EQ(set("Exposure Time (seconds)"), "1.000001");
    EXPECT_EQ(set("Binning X"), "2");
    EXPECT_EQ(set("Binning Y"), "1");
    EXPECT_EQ(set("ROI Dimension X"), "1024");
    EXPECT_EQ(set("Frames Per Second"), "25.000000");
    const auto rows = server_->RowsStarting("Acquire Image");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][2], "Success");
    EXPECT_EQ(rows[0][3], "Acquire Image(512*1024) -> Exp(1000ms)|OffsetXY(0,0)|BinXY(2,1)");
}

// The server hands each image on by exchanging buffers with the camera: images of other sizes in turn, with
// TV frames between them, each arrive as the DE server sent them.
TEST_F(KestrinDE20EndToEnd, ImagesOfChangingSizesArriveAsSent) {
    struct Area {
        int right, bottom, binning;
        int width, height;
    };
    const Area areas[] = {{1023, 1023, 1, 1024, 1024},
                          {255, 127, 1, 256, 128},
                          {2047, 1023, 2, 1024, 512},
                          {1535, 1023, 1, 1536, 1024},
                          {1023, 1023, 1, 1024, 1024}};
    int successes = 0;
    for (const Area& a : areas) {
        const std::string size = std::to_string(a.width) + "x" + std::to_string(a.height);
        ASSERT_EQ(client_.SetEMRegion(10, 0, 0, a.right, a.bottom, a.binning, a.binning),
                  std::make_pair(a.width, a.height));
        ASSERT_TRUE(AcquireAndAwaitItsRow()) << size;
        std::vector<uint16_t> pixels(static_cast<size_t>(a.width) * a.height);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(client_.EmImage[i]);
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016" PRIx64, de::ImageHash(pixels.data(), pixels.size() * 2));
        const std::vector<de::DeCall> calls = Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().name, size);
        EXPECT_EQ(calls.back().value, hash) << size;
        successes += server_->RowsStarting("Acquire Image").front()[2] == "Success" ? 1 : 0;

        client_.SetTVRegion(10, 0, 0, 1023, 1023, 2, 2);
        ASSERT_TRUE(client_.AcquireTV());
        EXPECT_EQ(Calls().back().name, "512x512") << size;
    }
    EXPECT_EQ(successes, 5);
}

TEST_F(KestrinDE20EndToEnd, TvFramesAreStretchedAndARepeatedCommandOnlyGrabs) {
    server_->SetClock(1005);
    ASSERT_EQ(client_.SetTVRegion(100, 0, 0, 1023, 1023, 2, 2), std::make_pair(512, 512));
    ASSERT_TRUE(client_.AcquireTV());
    const auto set = PropertiesSet();
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.front(), "Acquisition Mode=Live Mode");
    const uint8_t* frame = client_.TvFrame;
    EXPECT_GT(std::count(frame, frame + kTvFrameBytes, 255), 0);
    EXPECT_GT(std::count_if(frame, frame + kTvFrameBytes, [](uint8_t v) { return v > 0 && v < 255; }),
              static_cast<long>(kTvFrameBytes / 2));

    // Unchanged, and with only the TV correction changed: the grab's properties alone, with the correction
    // of the last preparation.
    auto& actions = server_->Ui();
    std::string error;
    for (const char* correction : {"Dark and Gain Corrected", "Uncorrected"}) {
        ASSERT_TRUE(actions.Select("1037", correction, &error)) << error;
        ASSERT_TRUE(client_.AcquireTV());
        EXPECT_EQ(PropertiesSet(),
                  (std::vector<std::string>{"Autosave Frames - Format for Corrected Images=16bit",
                                            "Correction Mode=Uncorrected Raw",
                                            "Correction Mode=Gain and Dark Corrected"}));
    }
    // An EM request in between: the TV camera is prepared anew.
    client_.SetEMRegion(100, 0, 0, 63, 63, 1, 1);
    ASSERT_TRUE(client_.AcquireEM());
    Calls();
    ASSERT_TRUE(client_.AcquireTV());
    const std::vector<std::string> prepared = PropertiesSet();
    EXPECT_EQ(prepared.front(), "Acquisition Mode=Live Mode");
    EXPECT_EQ(prepared.back(), "Correction Mode=Uncorrected Raw");
    const auto rows = server_->RowsStarting("Acquire TV");
    ASSERT_EQ(rows.size(), 1u);  // the later ones are quiet
    EXPECT_EQ(rows[0][2], "Success");
    EXPECT_EQ(rows[0][3], "Acquire TV(512*512) -> Exp(100ms)|OffsetXY(0,0)|BinXY(2,2)");
}

struct FailedRequest {
    const char* what;
    CameraCommand command;
    const char* refused;  // a property the DE server refuses, or none
    const char* action;
};

TEST_F(KestrinDE20EndToEnd, FailedRequestsAreAnsweredWithZerosOfTheRequestedSize) {
    const FailedRequest cases[] = {
        {"left -1", MakeCameraCommand(100, -1, 0, 1023, 1023, 1, 1), nullptr,
         "Acquire Image(-2*-2) -> Exp(100ms)|OffsetXY(-1,0)|BinXY(1,1)"},
        {"refused binning", MakeCameraCommand(100, 0, 0, 63, 63, 1, 1), "Binning Y",
         "Acquire Image(-3*-3) -> Exp(100ms)|OffsetXY(0,0)|BinXY(1,1)"},
        {"refused correction", MakeCameraCommand(100, 0, 0, 63, 63, 1, 1), "Correction Mode",
         "Acquire Image(64*64) -> Exp(100ms)|OffsetXY(0,0)|BinXY(1,1)"},
    };
    for (const FailedRequest& c : cases) {
        de::DeFaults faults;
        if (c.refused) faults.refusedProperties = {c.refused};
        de_.server().setFaults(faults);
        const CameraCommand& k = c.command;
        const auto size = client_.SetEMRegion(k.exposureMs, k.left, k.top, k.right, k.bottom, k.binX, k.binY);
        std::fill(client_.EmImage, client_.EmImage + size.first * size.second, 7.0f);
        ASSERT_TRUE(AcquireAndAwaitItsRow()) << c.what;
        EXPECT_TRUE(EmImageIsZeros(static_cast<size_t>(size.first) * size.second)) << c.what;
        const auto row = server_->RowsStarting("Acquire Image").at(0);
        EXPECT_EQ(row[2], "Failed") << c.what;
        EXPECT_EQ(row[3], c.action) << c.what;
        for (const de::DeCall& call : Calls()) EXPECT_NE(call.method, "getImage") << c.what;
    }
    de_.server().setFaults({});
    client_.SetEMRegion(100, 0, 0, 63, 63, 1, 1);
    ASSERT_TRUE(AcquireAndAwaitItsRow());
    EXPECT_FALSE(EmImageIsZeros(64 * 64));
    EXPECT_EQ(server_->RowsStarting("Acquire Image").at(0)[2], "Success");
}

TEST_F(KestrinDE20EndToEnd, ReferenceButtonsTakeTheReferencesAndExportThem) {
    // The references cover the read area of the last preparation.
    client_.SetEMRegion(100, 0, 0, 255, 127, 1, 1);
    ASSERT_TRUE(client_.AcquireEM());
    auto& actions = server_->Ui();
    std::string error;
    ASSERT_TRUE(actions.Set("1041", "1", &error)) << error;
    ASSERT_TRUE(actions.Set("1039", "0.5", &error)) << error;
    Calls();
    const struct {
        int button;
        const char* made;
        const char* saved;
        const char* file;
        const char* exposure;
    } buttons[] = {
        {IDC_DE_EMDARK, "EM dark reference was made.", "EM Dark reference Saved: ", "EM_Dark.mrc",
         "2.000000"},
        {IDC_DE_EMGAIN, "EM gain reference was made.", "EM Gain reference Saved: ", "EM_Gain.mrc",
         "2.000000"},
        {IDC_DE_TVDARK, "TV dark reference was made.", nullptr, "TV_Dark.mrc", "0.500000"},
    };
    for (const auto& b : buttons) {
        Press(std::to_string(b.button));
        const std::vector<std::string> set = PropertiesSet();
        ASSERT_EQ(set.size(), 5u) << b.made;
        EXPECT_EQ(set[3], std::string("Exposure Time (seconds)=") + b.exposure) << b.made;
        const std::string path = server_->File("DE_FlatField/" + std::string(b.file));
        std::vector<std::string> expected = {b.made};
        if (b.saved) expected.insert(expected.begin(), b.saved + path);
        const std::vector<std::string> actions = server_->RowActions();
        EXPECT_EQ(std::vector<std::string>(actions.begin(), actions.begin() + expected.size()), expected);
        EXPECT_EQ(std::filesystem::exists(path), b.saved != nullptr) << path;
    }
    int32_t nx = 0, ny = 0;
    std::vector<float> dark, gain;
    ASSERT_TRUE(ReadMrc(server_->File("DE_FlatField/EM_Dark.mrc"), &nx, &ny, &dark));
    EXPECT_EQ(nx, 256);
    EXPECT_EQ(ny, 128);
    ASSERT_TRUE(ReadMrc(server_->File("DE_FlatField/EM_Gain.mrc"), &nx, &ny, &gain));
    ASSERT_EQ(gain.size(), dark.size());
    const double darkMean = std::accumulate(dark.begin(), dark.end(), 0.0) / dark.size();
    const double gainMean = std::accumulate(gain.begin(), gain.end(), 0.0) / gain.size();
    EXPECT_LT(darkMean, 10.0);
    EXPECT_GT(gainMean, darkMean + 50.0);
    EXPECT_FALSE(std::filesystem::exists(server_->File("DE_FlatField/EM_Dark.mrc.new")));
}

TEST_F(KestrinDE20EndToEnd, StatusControlsSetTheCameraAndTheTemperatureIsLogged) {
    EXPECT_EQ(server_->RowsStarting("Detector temperature(Celsius) is -20.500000 .").size(), 1u);
    Press("Camera Cooled");  // unchecked at start without a settings file: the click checks it
    Press("Camera Cooled");
    Press("Camera Inserted");
    Press("Temperature");
    EXPECT_EQ(PropertiesSet(),
              (std::vector<std::string>{"Temperature Control=Cool Down", "Temperature Control=Warm Up",
                                        "Camera Position=Extended"}));
    EXPECT_EQ(server_->RowActions().front(), "Detector temperature(Celsius) is 21.299999 .");
}

// The camera is busy in another transaction while a client sends its command and gives up: once the camera
// is free, the request is dropped unanswered with a row, and the DE server is not asked for an image.
TEST_F(KestrinDE20EndToEnd, ARequestWhoseClientHasGoneIsNotAcquired) {
    for (const bool tv : {false, true}) {
        server_->SetClock(tv ? 2000 : 1000);  // the TV request writes a row
        Calls();
        {
            auto busy = server_->Dialog().Camera().Begin();
            platform::TcpSocket gone = server_->Send(tv ? server_->TvPort() : server_->EmPort(),
                                                     MakeCameraCommand(100, 0, 0, 255, 255, 1, 1));
        }  // the client closes its connection, then the camera is free
        const std::string kind = tv ? "Acquire TV" : "Acquire Image";
        server_->AwaitRows(kind, 1);
        ASSERT_EQ(server_->RowsStarting(kind).size(), 1u) << kind;
        EXPECT_EQ(server_->RowsStarting(kind)[0][2], "Failed");
        const auto dropped = server_->RowsStarting("The client has gone");
        ASSERT_EQ(dropped.size(), 1u);
        EXPECT_EQ(dropped[0][2], "Dropped");
        // The second is folded into the first's row.
        EXPECT_EQ(dropped[0][3],
                  std::string("The client has gone (closed its connection): nothing is acquired") +
                      (tv ? " (2 times)" : ""));
        EXPECT_TRUE(Calls().empty()) << kind;
    }
    ASSERT_EQ(client_.SetEMRegion(100, 0, 0, 255, 255, 1, 1), std::make_pair(256, 256));
    ASSERT_TRUE(AcquireAndAwaitItsRow());
    EXPECT_EQ(server_->RowsStarting("Acquire Image").at(0)[2], "Success");
}

// The sensor bound is the DE server's: a sensor wider than 4096 is served across its width, and a region
// wider than the sensor is closed unanswered.
TEST(KestrinDE20Sensor, TheSensorBoundIsTheDEServersOwn) {
    vmic::Config config;
    config.emSensorWidth = 6000;
    config.emSensorHeight = 5000;
    de::VirtualDeServer de(config);
    ASSERT_TRUE(de.running());
    KestrinDE20Fixture server(PatientSetup(de));
    CameraIP.Set("127.0.0.1");
    CCameraClient client;
    GivePatientLimits(client);
    client.EmPort = server.EmPort();
    ASSERT_EQ(client.SetEMRegion(10, 0, 0, 5999, 63, 1, 1), std::make_pair(6000, 64));
    ASSERT_TRUE(client.AcquireEM());
    ASSERT_TRUE(server.AwaitRows("Acquire Image", 1));
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Success");
    platform::TcpSocket wide = server.Send(server.EmPort(), MakeCameraCommand(10, 0, 0, 6000, 63, 1, 1));
    uint8_t byte;
    EXPECT_EQ(wide.receiveAll(&byte, 1, platform::DeadlineAfter(kPatientReply)), 0u);
    ASSERT_TRUE(server.AwaitRows("Acquire Image", 2));
    EXPECT_EQ(server.RowsStarting("Acquire Image").at(0)[2], "Failed");
}

}  // namespace
