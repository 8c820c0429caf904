#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/Event.h"
#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FTVCam.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/ClosedPort.h"
#include "testsupport/InstrumentFakes.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

using instrument_fakes::FakeServer;

// A TV channel that answers request k (from 1) with a frame whose pixels are k % 256 in the upper half
// and 255 - k % 256 in the lower half, and records every request's stop byte and arrival time. The call set
// by OnRequest runs with k before the answer; a request that arrived before it was set may still run the
// call set before.
class FakeTvCamera {
public:
    using Clock = std::chrono::steady_clock;
    FakeTvCamera()
        : server_([this](platform::TcpSocket& socket) {
              CameraCommandBytes bytes;
              if (!socket.receiveExactly(bytes.data(), bytes.size())) return;
              const CameraCommand command = DecodeCameraCommand(bytes.data());
              int number = 0;
              std::function<void(int number)> onRequest;
              {
                  std::lock_guard lock(mutex_);
                  stops_.push_back(command.stop);
                  times_.push_back(Clock::now());
                  number = static_cast<int>(stops_.size());
                  onRequest = onRequest_;
              }
              if (onRequest) onRequest(number);
              if (failing_) return;  // closed without a frame
              std::vector<uint8_t> frame(kTvFrameBytes, static_cast<uint8_t>(number));
              std::memset(frame.data() + kTvFrameBytes / 2, 255 - number % 256, kTvFrameBytes / 2);
              socket.sendAll(frame.data(), frame.size());
          }) {}
    uint16_t port() const { return server_.port(); }
    std::vector<uint8_t> Stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    std::vector<Clock::time_point> Times() const {
        std::lock_guard lock(mutex_);
        return times_;
    }
    void OnRequest(std::function<void(int number)> call) {
        std::lock_guard lock(mutex_);
        onRequest_ = std::move(call);
    }
    std::atomic<bool> failing_{false};

private:
    mutable std::mutex mutex_;
    std::function<void(int number)> onRequest_;
    std::vector<uint8_t> stops_;
    std::vector<Clock::time_point> times_;
    FakeServer server_;
};

// The query port, answering every low-dose-mode query with the mode set by the test; queries after the
// first answerOnly are closed without a reply.
class FakeQueryPort {
public:
    FakeQueryPort()
        : server_([this](platform::TcpSocket& socket) {
              uint8_t bytes[kTemMessageSize];
              if (!socket.receiveExactly(bytes, sizeof bytes)) return;
              TemMessage reply = DecodeTemMessage(bytes);
              reply.mode = mode;
              if (++queries > answerOnly) return;
              const TemMessageBytes out = EncodeTemMessage(reply);
              socket.sendAll(out.data(), out.size());
          }) {}
    uint16_t port() const { return server_.port(); }
    std::atomic<int32_t> mode{3};
    std::atomic<int> queries{0};
    std::atomic<int> answerOnly{std::numeric_limits<int>::max()};

private:
    FakeServer server_;
};

class TvCamTest : public testing::Test {
protected:
    void SetUp() override {
        CameraIP.Set("127.0.0.1");
        TemIP.Set("127.0.0.1");
        camera_.TvPort = tv_.port();
        tem_.QueryPort = query_.port();
        context_.Camera = &camera_;
        context_.Tem = &tem_;
        context_.Log = &log_;
        tv_cam_.Init();
        watch_ = context_.ImageWindow.Watch([this] {
            std::lock_guard lock(shownMutex_);
            shown_.push_back(context_.ImageWindow.GetDataPixel(0, 0));
            shownChanged_.notify_all();
        });
    }
    void TearDown() override { context_.ImageWindow.Unwatch(watch_); }

    // Waits until the image window has shown count frames in all.
    void AwaitShown(size_t count) {
        std::unique_lock lock(shownMutex_);
        shownChanged_.wait(lock, [&] { return shown_.size() >= count; });
    }
    // The same with a limit far beyond the time the frames need, for views that may stall for good.
    bool AwaitShownWithin(size_t count, std::chrono::seconds limit) {
        std::unique_lock lock(shownMutex_);
        return shownChanged_.wait_for(lock, limit, [&] { return shown_.size() >= count; });
    }
    std::vector<uint8_t> Shown() {
        std::lock_guard lock(shownMutex_);
        return shown_;
    }
    void StopAndAwait() {
        tv_cam_.RequestStop();
        ASSERT_TRUE(tv_cam_.DoneEvent.Wait(20000));
    }
    int FrameRequests() const {
        int frames = 0;
        for (uint8_t stop : tv_.Stops()) frames += stop == 0;
        return frames;
    }

    TemporaryHome home_;
    FakeTvCamera tv_;
    FakeQueryPort query_;
    CCameraClient camera_;
    CTemClient tem_;
    RecordingLog log_;
    ModuleContext context_;
    CFTVCam tv_cam_{context_};
    ui::Observable::Token watch_ = 0;
    std::mutex shownMutex_;
    std::condition_variable shownChanged_;
    std::vector<uint8_t> shown_;
};

TEST_F(TvCamTest, FramesArriveOneCycleLateInOrderAndStopSendsOneStopRequest) {
    ASSERT_TRUE(tv_cam_.Start());
    AwaitShown(13);
    StopAndAwait();
    EXPECT_EQ(tv_cam_.IsRunning, 0);

    // The first cycle shows the still empty buffer; then frame k in cycle k.
    const std::vector<uint8_t> shown = Shown();
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], i) << "cycle " << i;
    const std::vector<uint8_t> stops = tv_.Stops();
    ASSERT_GE(stops.size(), shown.size());
    EXPECT_EQ(stops.back(), 1);
    EXPECT_EQ(std::count(stops.begin(), stops.end(), 1), 1);
    EXPECT_EQ(static_cast<size_t>(FrameRequests()), shown.size());  // the last frame is not shown
    const int frames = FrameRequests();
    EXPECT_EQ(query_.queries, 1 + (frames + 9) / 10);
    EXPECT_EQ(camera_.TvCommand.stop, 0);
    EXPECT_TRUE(log_.Rows().empty());
}

TEST_F(TvCamTest, FocusPauseQueriesEveryFrame) {
    tv_cam_.SaveDoseInFocus = 1;
    query_.mode = 1;
    ASSERT_TRUE(tv_cam_.Start());
    AwaitShown(4);
    StopAndAwait();
    const int frames = FrameRequests();
    EXPECT_EQ(query_.queries, 1 + (frames + 9) / 10 + frames);
}

TEST_F(TvCamTest, FlippedFramesReachTheWindowAndTheGrab) {
    tv_cam_.FlipImage = 1;
    ASSERT_TRUE(tv_cam_.Start());
    std::vector<uint8_t> frame(CFTVCam::kFrameBytes);
    ASSERT_TRUE(tv_cam_.GrabTVFrame(frame.data()));
    const uint8_t k =
        frame.back();  // never the empty buffer of the first cycle  // the frame's first row is now its last
    EXPECT_NE(k, 0);
    EXPECT_EQ(frame.front(), 255 - k);
    StopAndAwait();
}

// A lost connection and a stalled camera each stop the view with their own line, and stop the procedure with
// that line as the reason.
TEST_F(TvCamTest, CameraFailureStopsTheViewWithOneErrorLineNamingItsCause) {
    const struct {
        const char* what;
        bool stall;
        const char* line;
    } cases[] = {
        {"lost", false, "TV Camera returns an SOCKET error and is stopped."},
        {"stalled", true,
         "TV Camera: the camera server holds the connection but sent no frame within 300 ms. The live view "
         "is "
         "stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t rowsBefore = log_.Rows().size();
        tv_.failing_ = !c.stall;
        camera_.TvReceiveTimeout = std::chrono::milliseconds(300);
        // The stalled camera holds its first request's connection until the view has given up on it; the
        // held call may still be waking when the test ends, so it shares the event it waits on.
        const auto release = std::make_shared<win::Event>(win::EventReset::Manual);
        const int first = static_cast<int>(tv_.Stops().size()) + 1;
        tv_.OnRequest([release, first, stall = c.stall](int number) {
            if (stall && number == first) release->Wait(60000);
        });
        ASSERT_TRUE(tv_cam_.Start());
        ASSERT_TRUE(tv_cam_.DoneEvent.Wait(20000));
        release->Set();
        EXPECT_EQ(tv_cam_.IsRunning, 0);
        EXPECT_EQ(tv_cam_.StopProcedure, 1);
        EXPECT_EQ(tv_cam_.TakeStopFailure(), c.line);
        const auto rows = log_.Rows();
        ASSERT_EQ(rows.size(), rowsBefore + 1);
        EXPECT_EQ(rows.back().channel, "Error");
        EXPECT_EQ(rows.back().text, c.line);
        if (!c.stall) {
            EXPECT_EQ(tv_.Stops().back(), 1);  // the stalled camera takes it after the release
        }
    }
}

// The live view stops only through its module's stop request, which also ends a dose-saving pause and a
// waiting grab at once.
TEST_F(TvCamTest, AStopRequestEndsAPauseAndAWaitingGrabAtOnce) {
    tv_cam_.SaveDoseInSearch = 3600000;  // an hour: only the stop ends it
    query_.mode = 0;
    win::Event paused{win::EventReset::Manual};
    tv_.OnRequest([&](int number) {
        if (number == 1) paused.Set();  // the view pauses after this frame, before asking again
    });
    ASSERT_TRUE(tv_cam_.Start());
    ASSERT_TRUE(paused.Wait(20000));
    std::atomic<int> grabbed{-1};
    std::thread grab([&] {
        std::vector<uint8_t> frame(CFTVCam::kFrameBytes);
        grabbed = tv_cam_.GrabTVFrame(frame.data()) ? 1 : 0;
    });
    tv_cam_.RequestStop();
    EXPECT_EQ(tv_cam_.IsRunning, 0);  // off at once for every module that asks
    EXPECT_TRUE(tv_cam_.DoneEvent.Wait(20000));
    grab.join();
    EXPECT_EQ(grabbed, 0);
    EXPECT_TRUE(log_.Rows().empty());
}

// A Start right after the Stop clears the module's stop request before the stopped run's acquisition thread
// may have seen it: that run's pause still ends, so does the Focus pause it may ask for after it, and the new
// run requests its first frame without waiting out any pause.
TEST_F(TvCamTest, ARestartDuringAPauseEndsThePauseOfTheStoppedRun) {
    tv_cam_.SaveDoseInSearch = 3600000;  // an hour each: only the stop ends them
    tv_cam_.SaveDoseInFocus = 3600000;
    query_.mode = 0;
    win::Event newRunFrame{win::EventReset::Manual};
    tv_.OnRequest([&](int number) {
        if (number == 3) newRunFrame.Set();  // frame 1, the stopped run's stop request, the new run's frame
    });
    ASSERT_TRUE(tv_cam_.Start());
    // The run's first query, then the first frame's: Search mode, so the run pauses after frame 1.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (query_.queries < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(query_.queries, 2);
    query_.mode = 1;  // Focus from now on: a stopped run that asked again would pause once more
    tv_cam_.RequestStop();
    ASSERT_TRUE(tv_cam_.Start());
    EXPECT_TRUE(newRunFrame.Wait(60000));
    StopAndAwait();
    const std::vector<uint8_t> stops = tv_.Stops();
    ASSERT_GE(stops.size(), 3u);
    EXPECT_EQ(stops[1], 1);  // the stopped run's end, before the new run's first frame
    EXPECT_EQ(stops[2], 0);
    EXPECT_TRUE(log_.Rows().empty());
}

TEST_F(TvCamTest, QueryPortFailureLeavesDoseSavingOff) {
    const ClosedPort closed;
    tem_.QueryPort = closed.port();
    tv_cam_.SaveDoseInFocus = 1;
    ASSERT_TRUE(tv_cam_.Start());
    AwaitShown(3);
    StopAndAwait();
    const auto rows = log_.Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "TEM returns an SOCKET error. DoseSaving and FFTinSearch may not work.");
}

// A run that starts while the program closes finds both clients shut down: the view stops at its first
// frame, and neither cut request is reported as a failure of the TEM or the camera.
TEST_F(TvCamTest, ARunStartedWhileTheProgramClosesLogsNoError) {
    tem_.Shutdown();
    camera_.Shutdown();
    ASSERT_TRUE(tv_cam_.Start());
    ASSERT_TRUE(tv_cam_.DoneEvent.Wait(20000));
    EXPECT_EQ(tv_cam_.IsRunning, 0);
    EXPECT_EQ(query_.queries, 0);
    EXPECT_TRUE(log_.Rows().empty());
}

TEST_F(TvCamTest, FailedQueryMidRunKeepsThePreviousMode) {
    for (int32_t mode : {3, 0}) {
        SCOPED_TRACE(mode);
        query_.mode = mode;
        query_.answerOnly = query_.queries + 1;  // the run's first query only
        ASSERT_TRUE(tv_cam_.Start());
        AwaitShown(Shown().size() + 3);  // the first frame's query has failed by now
        EXPECT_EQ(static_cast<int>(tv_cam_.SearchMode), mode == 0 ? 1 : 0);
        StopAndAwait();
        EXPECT_GE(query_.queries, query_.answerOnly + 1);
    }
    EXPECT_TRUE(log_.Rows().empty());
}

TEST_F(TvCamTest, SearchPauseLastsEachCycleUntilAModeQueryReadsExposure) {
    // The mode is read after frames 1, 11, 21, ...: switched to Exposure just after the first read, the
    // pause goes on for frames 1 to 10 and ends with the read after frame 11.
    constexpr int kFirstUnpaused = 11;
    constexpr int32_t kForever = 600000;
    tv_cam_.SaveDoseInSearch = 500;
    query_.mode = 0;
    tv_.OnRequest([this](int number) {
        if (number == 2) query_.mode = 3;
        if (number == kFirstUnpaused) {
            // From this frame on a pause would stall the view for good.
            std::lock_guard lock(tv_cam_.SettingsLock);
            tv_cam_.SaveDoseInSearch = kForever;
        }
    });
    ASSERT_TRUE(tv_cam_.Start());
    EXPECT_TRUE(AwaitShownWithin(kFirstUnpaused + 10, std::chrono::seconds(120)));
    EXPECT_EQ(static_cast<int>(tv_cam_.SearchMode), 0);
    StopAndAwait();
    const auto times = tv_.Times();
    ASSERT_GT(times.size(), static_cast<size_t>(kFirstUnpaused));
    for (int frame = 1; frame < kFirstUnpaused; ++frame) {
        EXPECT_GE(times[frame] - times[frame - 1], std::chrono::milliseconds(500)) << "after frame " << frame;
    }
}

TEST_F(TvCamTest, SpectrumIsFrozenInSearchModeWithoutFFTSearch) {
    struct Case {
        int32_t mode;
        uint8_t fftSearch;
        bool updates;
    };
    const Case cases[] = {{0, 0, false}, {0, 1, true}, {1, 0, true}, {3, 0, true}};
    std::atomic<size_t> spectra{0};
    const auto token = context_.SpectrumWindow.Watch([&] { ++spectra; });
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", FFTSearch " << int{c.fftSearch});
        query_.mode = c.mode;
        tv_cam_.FFTSearch = c.fftSearch;
        spectra = 0;
        const size_t before = Shown().size();
        ASSERT_TRUE(tv_cam_.Start());
        AwaitShown(before + 5);
        StopAndAwait();
        // Both windows get each cycle's frame, or the spectrum window none.
        EXPECT_EQ(spectra, c.updates ? Shown().size() - before : 0u);
    }
    context_.SpectrumWindow.Unwatch(token);
}

TEST_F(TvCamTest, GrabBehindAStalledDisplayFailsAndTheNextGrabGetsAFreshFrame) {
    tv_cam_.SaveDoseInFocus = 20;  // a few frames per cycle of the test, far from 256
    query_.mode = 1;
    camera_.TvReceiveTimeout = std::chrono::milliseconds(1000);  // the grab gives up after about 3 s
    std::atomic<bool> stall{false};
    win::Event stalled{win::EventReset::Manual}, release{win::EventReset::Manual};
    const auto token = context_.ImageWindow.Watch([&] {
        if (!stall) return;
        stalled.Set();
        release.Wait();
    });
    ASSERT_TRUE(tv_cam_.Start());
    AwaitShown(3);
    stall = true;
    ASSERT_TRUE(stalled.Wait(60000));
    std::vector<uint8_t> frame(CFTVCam::kFrameBytes);
    EXPECT_FALSE(tv_cam_.GrabTVFrame(frame.data()));
    stall = false;
    release.Set();
    AwaitShown(Shown().size() + 2);
    const std::vector<uint8_t> shown = Shown();
    ASSERT_FALSE(shown.empty());
    const uint8_t latest = shown.back();
    ASSERT_TRUE(tv_cam_.GrabTVFrame(frame.data()));
    EXPECT_GT(frame.front(), latest);
    StopAndAwait();
    context_.ImageWindow.Unwatch(token);
}

// A module that changed the microscope while a frame was being acquired must not measure that frame: each
// grab returns a frame whose camera request was sent after the grab began.
TEST_F(TvCamTest, AGrabNeverReturnsTheFrameInFlightWhenItBegan) {
    std::atomic<int> holdFrom{std::numeric_limits<int>::max()};
    std::atomic<int> held{0};
    win::Event inFlight{win::EventReset::Auto}, release{win::EventReset::Auto};
    tv_.OnRequest([&](int number) {
        if (number < holdFrom) return;
        held = number;
        inFlight.Set();
        release.Wait();
    });
    ASSERT_TRUE(tv_cam_.Start());
    AwaitShown(3);
    for (int change = 0; change < 5; ++change) {
        SCOPED_TRACE(change);
        holdFrom = static_cast<int>(tv_.Stops().size()) + 1;
        ASSERT_TRUE(inFlight.Wait(60000));  // a slow frame, requested before the change
        const int before = held;
        holdFrom = std::numeric_limits<int>::max();
        std::vector<uint8_t> frame(CFTVCam::kFrameBytes);
        std::atomic<bool> grabbed{false};
        std::thread grab([&] { grabbed = tv_cam_.GrabTVFrame(frame.data()); });
        // Most likely the grab has begun by the time the frame arrives; the check holds either way.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.Set();
        grab.join();
        ASSERT_TRUE(grabbed);
        EXPECT_GT(frame.front(), before % 256);
    }
    StopAndAwait();
}

TEST_F(TvCamTest, StopThenImmediateRestartRunsOnCleanly) {
    ASSERT_TRUE(tv_cam_.Start());
    AwaitShown(3);
    tv_cam_.IsRunning = 0;
    ASSERT_TRUE(tv_cam_.Start());
    AwaitShown(Shown().size() + 3);
    EXPECT_EQ(tv_cam_.IsRunning, 1);  // the first run's end left the second one running
    StopAndAwait();
    const std::vector<uint8_t> stops = tv_.Stops();
    EXPECT_EQ(std::count(stops.begin(), stops.end(), 1), 2);
    EXPECT_EQ(stops.back(), 1);
}

TEST_F(TvCamTest, GrabWithTheViewOffFailsAtOnce) {
    std::vector<uint8_t> frame(CFTVCam::kFrameBytes);
    EXPECT_FALSE(tv_cam_.GrabTVFrame(frame.data()));
    std::vector<double> spectrum(CFTVCam::kSpectrumDoubles);
    EXPECT_FALSE(tv_cam_.GrabTVSpectrum(spectrum.data()));
}

TEST_F(TvCamTest, StartIsRefusedWhileRunningWhileTheEmCameraRunsOrWithoutAnImage) {
    CFSample em(context_);  // stands in the EM camera module's place
    em.IsRunning = 1;
    EXPECT_FALSE(tv_cam_.Start());
    em.IsRunning = 0;

    tv_cam_.BinX = 0;
    EXPECT_FALSE(tv_cam_.Start());
    tv_cam_.BinX = 2;
    tv_cam_.RegionRight = -1;
    EXPECT_FALSE(tv_cam_.Start());
    tv_cam_.RegionRight = 1023;
    EXPECT_TRUE(tv_.Stops().empty());

    ASSERT_TRUE(tv_cam_.Start());
    EXPECT_FALSE(tv_cam_.Start());
    StopAndAwait();
}

TEST_F(TvCamTest, SettingsRecordIs62BytesAndReadsBack) {
    tv_cam_.ExposureMs = 75;
    tv_cam_.FlipImage = 1;
    tv_cam_.FFTScaling = 0.5;
    tv_cam_.SaveDoseInFocus = 300;
    ASSERT_TRUE(tv_cam_.SaveSetting());
    EXPECT_EQ(std::filesystem::file_size(tv_cam_.SettingsPath()), 62u);
    CFTVCam other(context_);
    ASSERT_TRUE(other.LoadSetting());
    EXPECT_EQ(other.ExposureMs, 75);
    EXPECT_EQ(other.FlipImage, 1);
    EXPECT_EQ(other.FFTScaling, 0.5);
    EXPECT_EQ(other.SaveDoseInFocus, 300);
    EXPECT_EQ(other.BinX, 2);
}

}  // namespace
