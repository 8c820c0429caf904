#pragma once

#include <atomic>
#include <cstdint>

#include "talmera4/core/Function.h"
#include "talmera4/core/InstrumentSteps.h"

// Module 6, "Link Stage": the screen-to-stage matrix, nm of stage displacement per TV pixel, and its
// calibration from TV frames taken before and after known stage moves along X and Y.
class CFLinkStage final : public CFunction {
public:
    static constexpr uint32_t kSettleMs = 500;

    explicit CFLinkStage(ModuleContext& context);

    // Refused while running, and with an Error line while the TV live view is off.
    bool Start() override;
    void Init() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    // The calibration run: two moves and two frames per axis, then CalculateMatrix.
    void BuildLinkage();
    // From the frame shifts (ax, ay) of the X move and (bx, by) of the Y move by distance nm: logs them,
    // checks them and sets the matrix that maps them to (distance, 0) and (0, distance) nm. False when
    // nothing was set.
    bool CalculateMatrix(int32_t distance, int32_t ax, int32_t ay, int32_t bx, int32_t by);
    // Side of the correlated central window: Window rounded down to a multiple of 4, within 8 to 512.
    int32_t CorrelationWindow() const;
    // Stage displacement in nm for a TV-pixel displacement (x right, y up).
    void ScreenToStage(float sx, float sy, float& dX, float& dY) const;

    std::atomic<int32_t> Distance{1500};  // nm
    std::atomic<int32_t> Window{300};     // TV pixels
    std::atomic<uint8_t> IsLinked{0};
    std::atomic<float> R11{1.0f}, R12{0.0f}, R21{0.0f}, R22{1.0f};
    // The image window's manual calibration; not stored.
    std::atomic<int32_t> ManualStep{0};
    float ManualShiftX[2] = {};
    float ManualShiftY[2] = {};

    // Where the calibration takes its frames: the TV live view unless a test feeds its own.
    FrameGrabber GrabFrame;

private:
    // Moves one stage axis (TEM_GET/SET_STAGE_X or _Y) by nm; false when the stage could not be read.
    bool MoveAxis(int32_t getCommand, int32_t setCommand, double nm);
    // One axis: back and forth, frame, move, frame, back; the shift between the two frames.
    bool MeasureAxis(int32_t getCommand, int32_t setCommand, int32_t distance, int32_t window,
                     PixelShift& shift, bool settleAtEnd);
};
