#include <gtest/gtest.h>

#include "camserver/k2/KestrinActions.h"
#include "camserver/k2/KestrinIds.h"
#include "support/KestrinFixture.h"

namespace {

// One TV request: the 262144 bytes of the reply (fewer when it is cut).
std::vector<uint8_t> Frame(KestrinFixture& server, const CameraCommand& command) {
    platform::TcpSocket socket = server.Send(server.TvPort(), command);
    std::vector<uint8_t> frame(kTvFrameBytes);
    frame.resize(
        socket.receiveAll(frame.data(), frame.size(), platform::DeadlineAfter(std::chrono::seconds(10))));
    return frame;
}

const CameraCommand kView = MakeCameraCommand(80, 0, 0, 1023, 1023, 2, 2);

TEST(KestrinTv, QuietWithinASecondOfThePreviousConnection) {
    KestrinFixture server;  // ready at 1000
    const struct {
        int64_t at;
        bool row;
    } requests[] = {{1000, false}, {1001, false}, {1003, true}, {1003, false}, {1004, false}, {1006, true}};
    size_t rows = 0;
    for (const auto& request : requests) {
        server.SetClock(request.at);
        EXPECT_EQ(Frame(server, kView).size(), kTvFrameBytes);
        rows += request.row;
        EXPECT_EQ(server.RowsStarting("Acquire TV").size(), rows) << request.at;
    }
    const auto row = server.RowsStarting("Acquire TV").at(0);
    EXPECT_EQ(row[2], "Success");
    EXPECT_EQ(row[3], "Acquire TV(512*512) -> Exp(80ms)|OffsetXY(0,0)|BinXY(2,2)");
}

TEST(KestrinTv, RestartsTheViewOnAChangeOnly) {
    KestrinFixture server;
    KestrinActions actions(server.Dialog());
    std::string error;
    auto starts = [&] {
        return server.Board().Count("StartViewMode 1") + server.Board().Count("StartViewMode 2");
    };
    Frame(server, kView);
    EXPECT_EQ(server.Board().Count("StartViewMode 2"), 1);  // the default processing: counting
    Frame(server, kView);
    EXPECT_EQ(starts(), 1);
    CameraCommand binY = kView;
    binY.binY = 1;
    Frame(server, binY);
    EXPECT_EQ(starts(), 2);
    ASSERT_TRUE(actions.Select("1019", "1: Linear Mode", &error)) << error;
    Frame(server, binY);
    EXPECT_EQ(server.Board().Count("StartViewMode 1"), 1);
    ASSERT_TRUE(actions.Select("1019", "0: User's Dark and Gain", &error));
    Frame(server, binY);
    EXPECT_EQ(starts(), 3);  // 0 and 1 both start view type 1
    ASSERT_TRUE(actions.Select("1019", "2", &error));
    Frame(server, binY);
    EXPECT_EQ(starts(), 4);
}

TEST(KestrinTv, AStopAnswersOneFrameThenStopsAndTheNextCommandRestarts) {
    KestrinFixture server;
    CameraCommand stop = kView;
    stop.stop = 1;
    // A first command with the stop byte: no view, zeros, "Failed".
    server.SetClock(2000);
    const auto none = Frame(server, stop);
    ASSERT_EQ(none.size(), kTvFrameBytes);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(server.RowsStarting("Acquire TV").at(0)[2], "Failed");
    EXPECT_EQ(server.Board().Count("GrabViewFrame"), 0);

    Frame(server, kView);
    const auto last = Frame(server, stop);
    EXPECT_EQ(server.Board().Count("StartViewMode 2"), 1);
    EXPECT_EQ(server.Board().Count("GrabViewFrame"), 2);
    EXPECT_TRUE(std::any_of(last.begin(), last.end(), [](uint8_t v) { return v != 0; }));
    // The view stops after the stop's frame went out, before the next request is read.
    Frame(server, kView);
    EXPECT_EQ(server.Board().Count("StopView"), 1);
    EXPECT_EQ(server.Board().Count("StartViewMode 2"), 2);
}

TEST(KestrinTv, AViewThatDoesNotStartIsFailedWithZerosAndTriedAgain) {
    KestrinFixture server;
    server.Board().failView = true;
    server.SetClock(3000);
    const auto frame = Frame(server, kView);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(server.RowsStarting("Acquire TV").at(0)[2], "Failed");
    server.Board().failView = false;
    Frame(server, kView);
    EXPECT_EQ(server.Board().Count("StartViewMode 2"), 2);
    EXPECT_EQ(server.Board().Count("GrabViewFrame"), 1);
}

// A stop while the view is already stopped is answered with the view's last frame, not with zeros; the view
// is neither started nor stopped again.
TEST(KestrinTv, AStopWhileTheViewIsStoppedAnswersItsLastFrame) {
    KestrinFixture server;
    CameraCommand stop = kView;
    stop.stop = 1;
    Frame(server, kView);
    const auto last = Frame(server, stop);
    server.SetClock(2000);
    const auto again = Frame(server, stop);
    ASSERT_EQ(again.size(), kTvFrameBytes);
    EXPECT_TRUE(std::any_of(again.begin(), again.end(), [](uint8_t v) { return v != 0; }));
    EXPECT_EQ(again, last);
    EXPECT_EQ(server.RowsStarting("Acquire TV").at(0)[2], "Success");
    EXPECT_EQ(server.Board().Count("StartViewMode 2"), 1);
    EXPECT_EQ(server.Board().Count("StopView"), 1);
}

// Every command that arrives whole is answered with one frame: an invalid one or one off the sensor with
// zeros and a "Failed" row, without touching the camera; a short one is closed.
TEST(KestrinTv, InvalidCommandsGetZerosAndShortOnesAreClosed) {
    KestrinFixture::Setup setup;
    setup.commandLimit = std::chrono::milliseconds(300);
    KestrinFixture server(setup);
    int64_t clock = 4000;
    for (const CameraCommand& command :
         {MakeCameraCommand(80, 0, 0, 1023, 1023, 0, 2), MakeCameraCommand(80, 5, 0, 4, 1023, 1, 1),
          MakeCameraCommand(80, -1, 0, 1023, 1023, 2, 2), MakeCameraCommand(80, 0, 0, 4096, 1023, 2, 2)}) {
        server.SetClock(clock += 10);
        const auto frame = Frame(server, command);
        ASSERT_EQ(frame.size(), kTvFrameBytes);
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 0; }));
        EXPECT_EQ(server.RowsStarting("Acquire TV").at(0)[2], "Failed");
    }
    EXPECT_EQ(server.Board().Count("PrepareView"), 0);
    {
        platform::TcpSocket socket = platform::TcpSocket::connect("127.0.0.1", server.TvPort());
        socket.sendAll("short", 5);
        uint8_t byte;
        EXPECT_EQ(socket.receiveAll(&byte, 1, platform::DeadlineAfter(std::chrono::seconds(10))), 0u);
    }
    EXPECT_EQ(Frame(server, kView).size(), kTvFrameBytes);
    EXPECT_EQ(server.Board().Count("PrepareView"), 1);
}

// The fake's view frame is 1000 + column; references of 512 x 512 apply only to a 512 x 512 view with
// selection 0: dark = frame everywhere and gain 1 make the corrected frame all 0, shown as 127.
TEST(KestrinTv, UsersReferencesApplyOnlyWithSelectionZeroAndMatchingSize) {
    TvReference dark{512, 512, std::vector<float>(512 * 512)};
    for (size_t i = 0; i < dark.pixels.size(); ++i) dark.pixels[i] = 1000.0f + static_cast<float>(i % 512);
    TvReference gain{512, 512, std::vector<float>(512 * 512, 1.0f)};
    KestrinFixture::Setup setup;
    setup.settings = [](ServerSettingsRecord& r) { r.tvProcessing = 0; };
    KestrinFixture server(setup);
    ASSERT_TRUE(SaveTvReference(server.File("K2TVDarkRef.mrc"), dark, {}));
    ASSERT_TRUE(SaveTvReference(server.File("K2TVGainRef.mrc"), gain, {}));
    ASSERT_TRUE(server.Dialog().LoadDarkReference());
    ASSERT_TRUE(server.Dialog().LoadGainReference());
    auto corrected = [](const std::vector<uint8_t>& f) {
        return std::all_of(f.begin(), f.end(), [](uint8_t v) { return v == 127; });
    };
    EXPECT_TRUE(corrected(Frame(server, kView)));
    EXPECT_FALSE(corrected(Frame(server, MakeCameraCommand(80, 0, 0, 1023, 1023, 1, 1))));
    KestrinActions actions(server.Dialog());
    std::string error;
    ASSERT_TRUE(actions.Select("1019", "1", &error));
    EXPECT_FALSE(corrected(Frame(server, kView)));
}

// While a reference acquisition holds the camera, the TV thread stops its view and answers "Failed" with
// zeros; once it has ended the view starts again.
TEST(KestrinTv, AReferenceAcquisitionTakesTheCameraFromTheView) {
    KestrinFixture server;
    server.Dialog().Controls.SetText(IDC_NDARK, "1");
    Frame(server, kView);
    server.ReferenceBoard().release.Reset();
    server.Dialog().Controls.Click(IDC_ACQUIREDARK);
    server.SetClock(5000);
    const auto frame = Frame(server, kView);
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(server.RowsStarting("Acquire TV").at(0)[2], "Failed");
    EXPECT_EQ(server.Board().Count("StopView"), 1);
    server.ReferenceBoard().release.Set();
    server.Dialog().WaitReferences();
    server.SetClock(6000);
    Frame(server, kView);
    EXPECT_EQ(server.RowsStarting("Acquire TV").at(0)[2], "Success");
    EXPECT_EQ(server.Board().Count("StartViewMode 2"), 2);
}

}  // namespace
