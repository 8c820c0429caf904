#include "talmera4/core/FLinkStage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/win/Sleep.h"
#include "protocol/TemMessage.h"

namespace {
constexpr int32_t kFrameSide = 512;
constexpr size_t kFrameBytes = static_cast<size_t>(kFrameSide) * kFrameSide;

float Load(const std::atomic<float>& value) {
    return value.load();
}
}  // namespace

CFLinkStage::CFLinkStage(ModuleContext& context)
    : CFunction(context, ModuleLinkStage),
      GrabFrame([this](uint8_t* frame) { return GrabLiveFrame(Context, frame); }) {}

void CFLinkStage::Record(win::RecordFields& r) {
    float matrix[4] = {R11, R12, R21, R22};
    uint8_t linked = IsLinked;
    int32_t distance = Distance, window = Window;
    for (float& element : matrix) r.Field(element);
    r.Field(linked);
    r.Field(distance);
    r.Field(window);
    if (r.Reading()) {
        R11 = matrix[0];
        R12 = matrix[1];
        R21 = matrix[2];
        R22 = matrix[3];
        IsLinked = linked != 0 ? 1 : 0;
        Distance = distance;
        Window = window;
    }
}

void CFLinkStage::Init() {
    Register();
    Distance = 1500;
    Window = 300;
    R11 = 1.0f;
    R12 = 0.0f;
    R21 = 0.0f;
    R22 = 1.0f;
    ManualStep = 0;
}

bool CFLinkStage::LoadSetting() {
    Init();
    return LoadSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFLinkStage::SaveSetting() {
    return SaveSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFLinkStage::Start() {
    if (IsRunning) return false;
    if (!LiveViewOn(Context)) {
        Context.Log->LogError("TVCamera isn't working. Turn on TV first.");
        return false;
    }
    return StartWorker([this] { BuildLinkage(); });
}

bool CFLinkStage::ShowProperties() {
    CFunction::ShowProperties();
    Context.PropertyGrid.AddGroup(
        ui::PropertyGroup::Plain("Build Linkage")
            .Add(ui::Property::Int("Distance(nm)", Distance,
                                   "Move such distance, and then measure the corresponding screen movement"))
            .Add(ui::Property::Int("Window", Window,
                                   "Dimention (<=512) of the window used to measure moving distanct."))
            .Add(ui::Property::Bool("IsLinked", IsLinked != 0,
                                    "Is the scree linked to stage? If false, please calculate the matrix.")));
    Context.PropertyGrid.AddGroup(
        ui::PropertyGroup::Plain("Matrix")
            .Add(ui::Property::Float("R11", R11, "Translation matrix emlement: R11"))
            .Add(ui::Property::Float("R12", R12, "Translation matrix emlement: R12"))
            .Add(ui::Property::Float("R21", R21, "Translation matrix emlement: R21"))
            .Add(ui::Property::Float("R22", R22, "Translation matrix emlement: R22")));
    return true;
}

bool CFLinkStage::ApplyProperties() {
    Distance = Context.PropertyGrid.GetInt(1, 0);
    Window = Context.PropertyGrid.GetInt(1, 1);
    R11 = Context.PropertyGrid.GetFloat(2, 0);
    R12 = Context.PropertyGrid.GetFloat(2, 1);
    R21 = Context.PropertyGrid.GetFloat(2, 2);
    R22 = Context.PropertyGrid.GetFloat(2, 3);
    return true;
}

int32_t CFLinkStage::CorrelationWindow() const {
    return std::clamp(Window / 4 * 4, 8, kFrameSide);
}

void CFLinkStage::ScreenToStage(float sx, float sy, float& dX, float& dY) const {
    dX = Load(R11) * sx + Load(R12) * sy;
    dY = Load(R21) * sx + Load(R22) * sy;
}

bool CFLinkStage::MoveAxis(int32_t getCommand, int32_t setCommand, double nm) {
    double position = 0.0;
    if (!TemGet(Context, getCommand, position)) return false;
    TemSet(Context, setCommand, position + nm * 1e-9);
    return true;
}

bool CFLinkStage::MeasureAxis(int32_t getCommand, int32_t setCommand, int32_t distance, int32_t window,
                              PixelShift& shift, bool settleAtEnd) {
    std::vector<uint8_t> before(kFrameBytes), after(kFrameBytes);
    // The last move of each pair approaches the start from the + side, as the measurement's move does.
    double displaced = 0.0;
    auto move = [&](double nm) {
        if (!MoveAxis(getCommand, setCommand, nm)) return false;
        displaced += nm;
        win::Sleep(kSettleMs);
        return true;
    };
    auto fail = [&](const char* text) {
        Context.Log->LogError(text);
        if (displaced != 0.0) MoveAxis(getCommand, setCommand, -displaced);
        return false;
    };
    if (!move(distance) || !move(-distance)) return fail("Link Stage failed to read the stage position.");
    if (!GrabFrame(before.data())) return fail("Link Stage failed to grab an image from TV camera.");
    if (!move(distance)) return fail("Link Stage failed to read the stage position.");
    if (!GrabFrame(after.data())) return fail("Link Stage failed to grab an image from TV camera.");
    shift = TVFrameShift(before.data(), after.data(), window);
    if (!MoveAxis(getCommand, setCommand, -distance))
        return fail("Link Stage failed to read the stage position.");
    if (settleAtEnd) win::Sleep(kSettleMs);
    return true;
}

void CFLinkStage::BuildLinkage() {
    const int32_t distance = Distance;
    const int32_t window = CorrelationWindow();
    PixelShift a, b;
    if (!MeasureAxis(TEM_GET_STAGE_X, TEM_SET_STAGE_X, distance, window, a, true)) return;
    if (!MeasureAxis(TEM_GET_STAGE_Y, TEM_SET_STAGE_Y, distance, window, b, false)) return;
    if (CalculateMatrix(distance, a.x, a.y, b.x, b.y)) ShowChangedSettings();
}

bool CFLinkStage::CalculateMatrix(int32_t distance, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    Context.Log->LogErrorF("%d %d %d %d", ax, ay, bx, by);
    const auto lengthA = static_cast<int32_t>(std::sqrt(static_cast<float>(ax * ax + ay * ay)));
    const auto lengthB = static_cast<int32_t>(std::sqrt(static_cast<float>(bx * bx + by * by)));
    if (lengthA < 10 || lengthB < 10) {
        Context.Log->LogError(
            "Failed. The stage shift is too samll or too big. Please increase or decrease the \"Distance\"");
        return false;
    }
    const double cosine = static_cast<double>(ax * bx + ay * by) / lengthA / lengthB;
    if (cosine > 0.5)
        Context.Log->LogError("Warning. The measured X and Y Axis aren't perpendicular enough.");
    const double w = static_cast<double>(ax) * by - static_cast<double>(ay) * bx;
    if (std::fabs(w) < 0.00001) {
        IsLinked = 0;
        Context.Log->LogError("Failed to calculate translation matrix");
        return false;
    }
    const double d = distance;
    R11 = static_cast<float>(d * by / w);
    R12 = static_cast<float>(-d * bx / w);
    R21 = static_cast<float>(-d * ay / w);
    R22 = static_cast<float>(d * ax / w);
    IsLinked = 1;
    Context.Log->LogResult("A new tanslation matrix is calculated.");
    return true;
}
