#include "talmera4/console/ImageWnd.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>

#include "protocol/TemMessage.h"
#include "talmera4/console/MoveThread.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/FLinkStage.h"
#include "talmera4/core/FTVCam.h"
#include "talmera4/core/InstrumentSteps.h"
#include "talmera4/core/TemClient.h"

namespace {
constexpr ui::Colour kRed = 0x0000FF;
constexpr ui::Colour kGreen = 0x00FF00;
constexpr ui::Colour kBlue = 0xFF0000;
constexpr ui::Colour kYellow = 0x00FFFF;
constexpr int kCentre = ui::Picture::kSize / 2;
// Hole marks further out than this cannot reach the window; settings beyond it are drawn at it.
constexpr int32_t kMarkReach = 2 * ui::Picture::kSize;
// A manual calibration click closer to the centre than this measures nothing.
constexpr float kMinCalibrationShift = 10.0f;
}  // namespace

void CFFTWnd::Init() {
    Size = ui::Picture::kSize;
    picture_.Fill(0);
    picture_.SetOverlay([](ui::Canvas& canvas) { canvas.Ellipse(254, 254, 258, 258, {kRed, 1}); });
}

CImageWnd::~CImageWnd() {
    picture_.SetOverlay(nullptr);
    picture_.OnClick(nullptr);
}

void CImageWnd::Init() {
    Size = ui::Picture::kSize;
    MarkerX = MarkerY = -1;
    picture_.Fill(0);
    picture_.SetOverlay([this](ui::Canvas& canvas) { Paint(canvas); });
    picture_.OnClick([this](ui::MouseButton button, int x, int y) {
        if (button == ui::MouseButton::Right) {
            OnRButtonDown(x, y);
        } else {
            OnLButtonDown(x, y);
        }
    });
}

void CImageWnd::OnRButtonDown(int x, int y) {
    MarkerX = x;
    MarkerY = y;
    picture_.Invalidate();
}

void CImageWnd::Paint(ui::Canvas& canvas) const {
    canvas.Ellipse(248, 248, 264, 264, {kRed, 1});
    if (MarkerX >= 0 && MarkerY >= 0) {
        canvas.Ellipse(MarkerX - 8, MarkerY - 8, MarkerX + 8, MarkerY + 8, {kGreen, 1});
    }
    PaintHoleMesh(canvas);
}

void CImageWnd::PaintHoleMesh(ui::Canvas& canvas) const {
    const auto* holes = context_.ModuleAt<CFFindHole>(ModuleFindHole);
    // Checked: a stand-in for the TV camera module may hold its place.
    const auto* tv = dynamic_cast<const CFTVCam*>(context_.Modules[ModuleTVCam]);
    if (holes == nullptr || tv == nullptr || !tv->IsRunning || !tv->SearchMode) return;
    int32_t radius = 0, vectors[2][2] = {};
    {
        std::lock_guard lock(holes->SettingsLock);
        if (!holes->Display) return;
        radius = std::clamp<int32_t>(holes->Diameter / 2, 0, kMarkReach);
        for (int i = 0; i < 2; ++i) {
            vectors[0][i] = std::clamp<int32_t>(holes->XVector[i], -kMarkReach, kMarkReach);
            vectors[1][i] = std::clamp<int32_t>(holes->YVector[i], -kMarkReach, kMarkReach);
        }
    }
    const auto mark = [&](int x, int y) {
        canvas.Ellipse(x - radius, y - radius, x + radius, y + radius, {kBlue, 2});
    };
    mark(kCentre, kCentre);
    const struct {
        const char* label;
        const int32_t* vector;
        int sign;
    } neighbours[] = {
        {"+X", vectors[0], 1}, {"+Y", vectors[1], 1}, {"-X", vectors[0], -1}, {"-Y", vectors[1], -1}};
    for (const auto& n : neighbours) {
        const int x = kCentre + n.sign * n.vector[0], y = kCentre + n.sign * n.vector[1];
        mark(x, y);
        canvas.Text(x - 8, y - 6, n.label, kYellow);
    }
}

bool CImageWnd::InSearchMode() const {
    if (context_.Tem == nullptr) return false;
    TemMessage message;
    message.command = TEM_GET_LOW_DOSE_MODE;
    return context_.Tem->SendQuery(message) && message.mode == 0;
}

void CImageWnd::OnLButtonDown(int x, int y) {
    const bool inWindow = x >= 0 && y >= 0 && x < ui::Picture::kSize && y < ui::Picture::kSize;
    if (!inWindow || !LiveViewOn(context_) || !InSearchMode()) return;
    auto* link = context_.ModuleAt<CFLinkStage>(ModuleLinkStage);
    if (link == nullptr) return;
    const int32_t step = link->ManualStep;
    if (step == 1) {
        CalibrateX(*link, x, y);
    } else if (step == 2) {
        CalibrateY(*link, x, y);
    } else if (step <= 0 && link->IsLinked) {
        MoveToCentre(*link, x, y);
    }
}

void CImageWnd::CalibrateX(CFLinkStage& link, int x, int y) {
    link.ManualShiftX[0] = static_cast<float>(kCentre - x);
    link.ManualShiftX[1] = static_cast<float>(kCentre - y);
    link.ManualStep = 2;
    context_.Log->LogResult("Calibrating X axis is Done. Next->Y axis");
}

void CImageWnd::CalibrateY(CFLinkStage& link, int x, int y) {
    link.ManualShiftY[0] = static_cast<float>(kCentre - x);
    link.ManualShiftY[1] = static_cast<float>(kCentre - y);
    link.ManualStep = 0;
    const double x1 = link.ManualShiftX[0], y1 = link.ManualShiftX[1];
    const double x2 = link.ManualShiftY[0], y2 = link.ManualShiftY[1];
    const double lengthX = std::hypot(x1, y1), lengthY = std::hypot(x2, y2);
    const double det = x1 * y2 - y1 * x2;
    // Clicks next to the centre or along one line measure no matrix: the old one stays.
    if (lengthX < kMinCalibrationShift || lengthY < kMinCalibrationShift || std::fabs(det) < 1e-5) {
        context_.Log->LogResult("Bad calibration.");
        return;
    }
    if (std::fabs((x1 * x2 + y1 * y2) / lengthX / lengthY) > 0.5) {
        context_.Log->LogError("Warning. The measured X and Y Axis aren't perpendicular enough.");
    }
    {
        std::lock_guard lock(link.SettingsLock);
        const double distance = link.Distance;
        link.R11 = static_cast<float>(distance * y2 / det);
        link.R12 = static_cast<float>(-distance * x2 / det);
        link.R21 = static_cast<float>(-distance * y1 / det);
        link.R22 = static_cast<float>(distance * x1 / det);
        link.IsLinked = 1;
    }
    context_.Log->LogResult("Calibrating Y axis is Done. All calibrations are done.");
    // A grid still showing the old matrix would write it back with the next edit.
    if (context_.CurrentFunction.load() == &link) link.ShowProperties();
}

void CImageWnd::MoveToCentre(CFLinkStage& link, int x, int y) {
    float sx = 0.0f, sy = 0.0f;
    link.ScreenToStage(static_cast<float>(x - kCentre), static_cast<float>(y - kCentre), sx, sy);
    MoveRequestData move;
    move.stageDX = sx / 1e9;
    move.stageDY = sy / 1e9;
    if (!RequestMove(context_, move)) return;
    const double length = std::sqrt(static_cast<double>(sx) * sx + static_cast<double>(sy) * sy);
    context_.Log->LogResultF("Stage is moved %d nm", length < INT_MAX ? static_cast<int>(length) : INT_MAX);
}
