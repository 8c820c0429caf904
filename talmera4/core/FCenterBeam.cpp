/*
 * Repeats a loop: grab a 512 x 512 frame, find the disc offset, clamp it and move the diffraction
 * beam shift against it. GrabFrame is set to the live view in the constructor and may be replaced
 * before Start. The loop ends after kMaxIterations, on a missing frame, on a failed read or on a
 * stop.
 */
#include "talmera4/core/FCenterBeam.h"

#include <algorithm>
#include <vector>

#include "protocol/TemMessage.h"

CFCenterBeam::CFCenterBeam(ModuleContext& context)
    : CFunction(context, ModuleCenterBeam),
      GrabFrame([this](uint8_t* frame) { return GrabLiveFrame(Context, frame); }) {}

bool CFCenterBeam::Start() {
    return StartWorker([this] { CenterBeam(); });
}

PixelShift CFCenterBeam::LimitOffset(PixelShift offset) {
    return {std::clamp(offset.x, -kMaxOffset, kMaxOffset), std::clamp(offset.y, -kMaxOffset, kMaxOffset)};
}

void CFCenterBeam::CenterBeam() {
    constexpr int32_t kSide = 512;
    std::vector<uint8_t> frame(static_cast<size_t>(kSide) * kSide);
    for (int32_t iteration = 0; iteration < kMaxIterations; ++iteration) {
        if (!GrabFrame(frame.data())) return;
        const PixelShift offset = LimitOffset(DiscOffset(frame.data(), kSide, kSide / 2));
        double x = 0.0, y = 0.0;
        if (!TemGet(Context, TEM_GET_DIFF_BEAM_SHIFT_X, x) ||
            !TemGet(Context, TEM_GET_DIFF_BEAM_SHIFT_Y, y)) {
            LogFailureUnlessCut(Context, "Center Beam failed to read the diffraction beam shift.");
            return;
        }
        // Each pixel is worth 8e-6 / 5 = 1.6e-6; x is subtracted and y added, so offset (50, -10)
        // changes x by -8e-5 and y by -1.6e-5.
        TemSet(Context, TEM_SET_DIFF_BEAM_SHIFT, x - offset.x * 8e-6 / 5, y + offset.y * 8e-6 / 5);
        if (!SleepUnlessStopped(kSettleMs)) return;
        // Checked after the move and wait: within 4 pixels (squared length 16) the beam counts as
        // centred.
        if (offset.x * offset.x + offset.y * offset.y <= 16) return;
    }
}
