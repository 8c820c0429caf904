#pragma once

#include <cstdint>

#include "talmera4/core/Function.h"
#include "talmera4/core/InstrumentSteps.h"

// Module 12, "Center Beam": centres the beam spot in the TV image by the diffraction-beam shift, from the
// correlation of TV frames with a disc of half the frame's side. No settings: its settings file is empty.
class CFCenterBeam final : public CFunction {
public:
    static constexpr int32_t kMaxOffset = 50;  // TV pixels per iteration, either sign
    static constexpr int32_t kMaxIterations = 10;
    static constexpr uint32_t kSettleMs = 200;

    explicit CFCenterBeam(ModuleContext& context);

    bool Start() override;

    // The centring loop: ends silently when there is no frame.
    void CenterBeam();
    // The offset applied for a measured one: each component within [-kMaxOffset, kMaxOffset].
    static PixelShift LimitOffset(PixelShift offset);

    // Where the loop takes its frames: the TV live view unless a test feeds its own.
    FrameGrabber GrabFrame;
};
