/*
 * Calibrates and applies the screen-to-stage matrix. Start runs BuildLinkage on the module's
 * worker. For X and then Y, it grabs a TV frame before and after a stage move of Distance nm,
 * takes the shift between the frames, and returns the stage. CalculateMatrix then turns the two
 * measured shifts into R11..R22 under SettingsLock. ScreenToStage reads all four elements under
 * that same lock.
 */
#include "talmera4/core/FLinkStage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "protocol/TemMessage.h"

namespace {
constexpr int32_t kFrameSide = 512;
// Each frame buffer holds one byte per pixel of a 512 x 512 frame.
constexpr size_t kFrameBytes = static_cast<size_t>(kFrameSide) * kFrameSide;

float Load(const std::atomic<float>& value) {
    return value.load();
}
}  // namespace

CFLinkStage::CFLinkStage(ModuleContext& context)
    : CFunction(context, ModuleLinkStage),
      GrabFrame([this](uint8_t* frame) { return GrabLiveFrame(Context, frame); }) {}

SettingsTable CFLinkStage::Settings() {
    SettingsTable table;
    // The record is packed: four floats at 0 to 12, IsLinked as one byte at 16, then Distance at
    // 17 and Window at 21.
    table.Field("R11", 0, R11, 1.0)
        .Field("R12", 4, R12, 0.0)
        .Field("R21", 8, R21, 0.0)
        .Field("R22", 12, R22, 1.0)
        .Field("IsLinked", 16, IsLinked, 0)
        .Field("Distance", 17, Distance, 1500)
        .Field("Window", 21, Window, 300);
    return table;
}

PropertyTable CFLinkStage::Properties() {
    PropertyTable table;
    table.Group("Build Linkage")
        .Int("Distance(nm)", Distance,
             "Move such distance, and then measure the corresponding screen movement")
        .Int("Window", Window, "Dimention (<=512) of the window used to measure moving distanct.")
        .Bool("IsLinked", IsLinked, "Is the scree linked to stage? If false, please calculate the matrix.")
        .ShownOnly();
    table.Group("Matrix")
        .Float("R11", R11, "Translation matrix emlement: R11")
        .Float("R12", R12, "Translation matrix emlement: R12")
        .Float("R21", R21, "Translation matrix emlement: R21")
        .Float("R22", R22, "Translation matrix emlement: R22");
    return table;
}

void CFLinkStage::Init() {
    Register();
    ManualStep = 0;
}

bool CFLinkStage::Start() {
    if (IsRunning) return false;
    if (!LiveViewOn(Context)) {
        Context.Log->LogError("TVCamera isn't working. Turn on TV first.");
        return false;
    }
    return StartWorker([this] { BuildLinkage(); });
}

int32_t CFLinkStage::CorrelationWindow() const {
    // For example, Window 300 stays 300, 1000 gives 512, and 5 or any negative value gives 8.
    return std::clamp(Window / 4 * 4, 8, kFrameSide);
}

void CFLinkStage::ScreenToStage(float sx, float sy, float& dX, float& dY) const {
    std::lock_guard lock(SettingsLock);
    // Taking the lock means both outputs come from one matrix, never half of an old one and half
    // of a new one.
    dX = Load(R11) * sx + Load(R12) * sy;
    dY = Load(R21) * sx + Load(R22) * sy;
}

bool CFLinkStage::MoveAxis(int32_t getCommand, int32_t setCommand, double nm) {
    double position = 0.0;
    if (!TemGet(Context, getCommand, position)) return false;
    // Adding nm times 1e-9 means the stage position is in metres. Only the read decides the
    // result.
    TemSet(Context, setCommand, position + nm * 1e-9);
    return true;
}

bool CFLinkStage::MeasureAxis(int32_t getCommand, int32_t setCommand, int32_t distance, int32_t window,
                              PixelShift& shift, bool settleAtEnd) {
    std::vector<uint8_t> before(kFrameBytes), after(kFrameBytes);
    // The last move of each pair approaches the start from the + side, as the measurement's move does.
    double displaced = 0.0;
    // The lambda records each completed move in displaced, so fail can put the stage back where it
    // was.
    auto move = [&](double nm) {
        if (!MoveAxis(getCommand, setCommand, nm)) return false;
        displaced += nm;
        return SleepUnlessStopped(kSettleMs);
    };
    auto fail = [&](const char* text) {
        if (StopRequested()) {
            Context.Log->LogResult("Link Stage is stopped.");
        } else {
            LogFailureUnlessCut(Context, text);
        }
        if (displaced != 0.0) MoveAxis(getCommand, setCommand, -displaced);
        return false;
    };
    if (!move(distance) || !move(-distance)) return fail("Link Stage failed to read the stage position.");
    if (!GrabFrame(before.data())) return fail("Link Stage failed to grab an image from TV camera.");
    if (!move(distance)) return fail("Link Stage failed to read the stage position.");
    if (!GrabFrame(after.data())) return fail("Link Stage failed to grab an image from TV camera.");
    shift = TVFrameShift(before.data(), after.data(), window);
    // This move is not subtracted from displaced, so if the read fails, fail tries the same return
    // once more.
    if (!MoveAxis(getCommand, setCommand, -distance))
        return fail("Link Stage failed to read the stage position.");
    // The X pass waits to settle here so the Y pass starts from a still stage. The Y pass skips
    // this wait.
    return !settleAtEnd || SleepUnlessStopped(kSettleMs);
}

void CFLinkStage::BuildLinkage() {
    // Distance and Window are read once, so an edit during the run cannot mix two values across
    // the axes.
    const int32_t distance = Distance;
    const int32_t window = CorrelationWindow();
    PixelShift a, b;
    if (!MeasureAxis(TEM_GET_STAGE_X, TEM_SET_STAGE_X, distance, window, a, true)) return;
    if (!MeasureAxis(TEM_GET_STAGE_Y, TEM_SET_STAGE_Y, distance, window, b, false)) return;
    if (CalculateMatrix(distance, a.x, a.y, b.x, b.y)) ShowChangedSettings();
}

bool CFLinkStage::CalculateMatrix(int32_t distance, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    Context.Log->LogErrorF("%d %d %d %d", ax, ay, bx, by);
    // Lengths are truncated to whole pixels. For example, a shift of (7, 7) gives sqrt(98) = 9.9,
    // truncated to 9, which is refused.
    const auto lengthA = static_cast<int32_t>(std::sqrt(static_cast<float>(ax * ax + ay * ay)));
    const auto lengthB = static_cast<int32_t>(std::sqrt(static_cast<float>(bx * bx + by * by)));
    if (lengthA < 10 || lengthB < 10) {
        Context.Log->LogError(
            "Failed. The stage shift is too samll or too big. Please increase or decrease the \"Distance\"");
        return false;
    }
    // A cosine above 0.5 means the axes are less than 60 degrees apart. This only warns; the
    // matrix is still computed.
    const double cosine = static_cast<double>(ax * bx + ay * by) / lengthA / lengthB;
    if (cosine > 0.5)
        Context.Log->LogError("Warning. The measured X and Y Axis aren't perpendicular enough.");
    // w is the determinant of the matrix whose columns are (ax, ay) and (bx, by).
    const double w = static_cast<double>(ax) * by - static_cast<double>(ay) * bx;
    if (std::fabs(w) < 0.00001) {
        IsLinked = 0;
        Context.Log->LogError("Failed to calculate translation matrix");
        return false;
    }
    const double d = distance;
    {
        // The four elements change together for a reader of the whole matrix.
        std::lock_guard lock(SettingsLock);
        // The result is distance times the inverse of that matrix. Example: with ax=100, ay=0,
        // bx=0, by=50 and distance 1500, w=5000, R11=15 and R22=30, so a 100-pixel X shift maps to
        // 1500 nm.
        R11 = static_cast<float>(d * by / w);
        R12 = static_cast<float>(-d * bx / w);
        R21 = static_cast<float>(-d * ay / w);
        R22 = static_cast<float>(d * ax / w);
        IsLinked = 1;
    }
    Context.Log->LogResult("A new tanslation matrix is calculated.");
    return true;
}
