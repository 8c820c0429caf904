/*
 * Runs the live view and auto focus against the virtual microscope of a VirtualRig, each test with
 * the live view already started. SetUp sends a low-dose-mode request and starts the live view;
 * TearDown clears IsRunning and waits on DoneEvent, so each test leaves no live view running. The
 * tests check that defocus measured from TV frames stays within 5 % of the microscope's true
 * value, that a full focus run from 8000 A ends near focus without an Error log row, and that
 * nearly every grabbed frame shows a spectrum.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "sim/vmic/TemRequest.h"
#include "support/VirtualRig.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/FCTFFind.h"
#include "talmera4/core/FTVCam.h"
#include "talmera4/core/TemClient.h"
#include "testsupport/talmera4/SampleModule.h"

namespace {

// The live view and auto focus against the virtual microscope in Focus mode.
class AutoFocusOnTheMicroscope : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig_.instrument.running());
        rig_.instrument.microscope().handle(vmic::TemRequest(TEM_SET_LOW_DOSE_MODE, 0, 0, 1));
        tv_.Init();
        focus_.Init();
        ASSERT_TRUE(tv_.Start());
    }
    void TearDown() override {
        // Clearing IsRunning asks the live view to stop; the wait then bounds its end by
        // kPatientRunMs before the members are destroyed.
        tv_.IsRunning = 0;
        EXPECT_TRUE(tv_.DoneEvent.Wait(kPatientRunMs));
    }
    void SetDefocus(double angstrom) {
        // The request takes metres with the opposite sign: 3000 A is sent as -3e-7.
        rig_.instrument.microscope().handle(vmic::TemRequest(TEM_SET_DEFOCUS, -angstrom * 1e-10));
    }
    double TrueDefocus() { return rig_.instrument.microscope().trueDefocusAngstrom(); }

    TemporaryHome home_;
    VirtualRig rig_;
    // Both modules are built from rig_.context, so rig_ must stay declared above them, since
    // members are built in declaration order.
    CFTVCam tv_{rig_.context};
    CFCTFFind focus_{rig_.context};
};

TEST_F(AutoFocusOnTheMicroscope, MeasuresTheDefocusOfTvFrames) {
    for (double defocus : {3000.0, 7000.0, 12000.0}) {
        SetDefocus(defocus);
        const auto start = std::chrono::steady_clock::now();
        const float measured = focus_.GetDefocus();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("TV path: true %.0f A, measured %.0f A (error %+.0f A), GetDefocus %.3f s\n",
                    TrueDefocus(), measured, measured - TrueDefocus(), seconds);
        // The bound is 5 % of the set value, held against the microscope's true defocus: at 12000
        // A, 600 A either way.
        EXPECT_NEAR(measured, TrueDefocus(), 0.05 * defocus);
    }
}

TEST_F(AutoFocusOnTheMicroscope, FocusToZeroFrom8000AngstromEndsNearFocus) {
    SetDefocus(8000.0);
    ASSERT_TRUE(focus_.Start());
    ASSERT_TRUE(focus_.DoneEvent.Wait(kPatientRunMs));
    std::printf("auto focus from 8000 A ends at %.0f A\n", TrueDefocus());
    // Within 300 A of zero, under 4 % of the 8000 A start.
    EXPECT_LT(std::fabs(TrueDefocus()), 300.0);
    for (const auto& row : rig_.log.Rows()) EXPECT_NE(row.channel, "Error") << row.text;
}

TEST_F(AutoFocusOnTheMicroscope, LiveViewWithSpectrumFramesPerSecond) {
    std::atomic<int> spectra{0};
    const auto token = rig_.context.SpectrumWindow.Watch([&] { ++spectra; });
    std::vector<uint8_t> frame(CFTVCam::kFrameBytes);
    // One grab before the baseline is read, outside the timed stretch, so the 20 timed grabs alone
    // give the rate.
    ASSERT_TRUE(tv_.GrabTVFrame(frame.data()));
    const int before = spectra;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(tv_.GrabTVFrame(frame.data()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int shown = spectra - before;
    // Unwatched before spectra leaves scope, since the watcher captures it by reference.
    rig_.context.SpectrumWindow.Unwatch(token);
    std::printf("live view: 20 frames in %.3f s (%.1f frames/s), %d spectra shown\n", seconds, 20 / seconds,
                shown);
    // Focus mode: every frame's spectrum is shown. Each grab takes a frame requested after it began, so 20
    // grabs span at least 19 cycles, all but the first and the last of them wholly inside the stretch.
    EXPECT_GE(shown, 18);
}

}  // namespace
