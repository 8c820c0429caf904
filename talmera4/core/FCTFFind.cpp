/*
 * Measures defocus from one TV frame and, in a run, steps the microscope's defocus until the
 * measurements show a direction, then corrects by the measured amount. Start claims IsRunning
 * under runLock_ and hands AutoFocusThread to worker_. That thread runs FocusToZero with
 * MeasureDefocus, then releases the flag and sets DoneEvent. MeasureDefocus needs the buffers that
 * Init sizes.
 */
#include "talmera4/core/FCTFFind.h"

#include <cmath>

#include "talmera4/core/FTVCam.h"
#include "talmera4/core/ImageHelpers.h"
#include "talmera4/core/InstrumentSteps.h"
#include "talmera4/core/TemClient.h"
#include "talmera4/core/TemValues.h"

namespace {

constexpr const char* kCaller = "Auto Focus";

constexpr double kDefocusStepMetres = 5e-8;        // -500 A per try
// A change in measured magnitude larger than this between two tries decides the direction; smaller
// ones leave the try undecided.
constexpr float kDecisiveChange = 1000.0f / 3.0f;  // A
constexpr int kTries = 5;
constexpr int32_t kBackgroundReach = 10;

}  // namespace

CFCTFFind::CFCTFFind(ModuleContext& context) : CFunction(context, ModuleCTFFind) {}

// Joins the worker so a running AutoFocusThread ends before the buffers it uses are destroyed.
CFCTFFind::~CFCTFFind() {
    worker_.Join();
}

SettingsTable CFCTFFind::Settings() {
    SettingsTable table;
    AddFitFields(table, 0);
    return table;
}

PropertyTable CFCTFFind::Properties() {
    PropertyTable table;
    AddFitProperties(table, "Pixel size in Focus mode");
    return table;
}

void CFCTFFind::Init() {
    Register();
    TileSize = 512;
    SpectrumCopy.assign(PaddedSize(TileSize), 0.0);
    RadialProfile.assign(TileSize / 2 + 1, 0.0f);
}

bool CFCTFFind::TryClaim() {
    uint8_t idle = 0;
    // Only one caller can move the flag from 0 to 1; a second caller finds 1 and gets false.
    return IsRunning.compare_exchange_strong(idle, 1);
}

void CFCTFFind::Release() {
    IsRunning = 0;
}

bool CFCTFFind::Start() {
    std::lock_guard lock(runLock_);
    if (!TryClaim()) return false;
    // The reset comes before the worker exists, so a waiter cannot see the previous run's Set; a
    // failed start gives the flag back.
    DoneEvent.Reset();
    const bool started = worker_.Start([this] { AutoFocusThread(); });
    if (!started) Release();
    return started;
}

void CFCTFFind::AutoFocusThread() {
    // A stop returns the defocus to where it was and is no failure, nor is the close's cut.
    if (!FocusToZero([this] { return MeasureDefocus(); }) && !StopRequested()) {
        LogFailureUnlessCut(Context, "Failed to determin and set defocus to 0.");
    }
    // Release and Set happen together under runLock_, so a new Start cannot claim and Reset
    // between them and then be marked done by this Set.
    std::lock_guard end(runLock_);
    Release();
    DoneEvent.Set();
}

bool CFCTFFind::Command(TemMessage& message, const char* what) {
    return SendTemCommand(Context, message, kCaller, what);
}

std::optional<float> CFCTFFind::MeasureDefocus() {
    CFTVCam* tv = Context.ModuleAt<CFTVCam>(ModuleTVCam);
    // Fails before any fit when the TV module is absent, Init has not sized SpectrumCopy, or the
    // grab fails.
    if (tv == nullptr || SpectrumCopy.empty() || !tv->GrabTVSpectrum(SpectrumCopy.data())) {
        Context.Log->LogError("GetDefocus() failed to grab an image from TV camera.");
        return std::nullopt;
    }
    const std::optional<double> ht = ReadTemValue(Context, TEM_GET_HT, kCaller, "the high-tension request");
    if (!ht) return std::nullopt;
    int32_t binX = 0;
    {
        std::lock_guard lock(tv->SettingsLock);
        binX = tv->BinX;
    }
    DefocusFitSettings fit;
    {
        std::lock_guard lock(SettingsLock);
        // The fit's pixel size scales with binning: binX 2 with PixelSize p gives 2p.
        fit = FitSettings(static_cast<float>(*ht), static_cast<float>(binX) * PixelSize, TileSize,
                          kBackgroundReach);
    }

    TransformToPower(SpectrumCopy.data(), TileSize);
    RadialAverage(SpectrumCopy.data(), RadialProfile.data(), TileSize, kBackgroundReach);
    const DefocusScanResult result = ScanDefocus(RadialProfile.data(), fit, *Context.Log);
    if (!result.valid) {
        Context.Log->LogError("GetDefocus() found no defocus that fits the TV image.");
        return std::nullopt;
    }
    // Only the magnitude is returned, so FocusToZero must infer the sign from how a step changes
    // it.
    const float defocus = std::fabs(result.defocus);
    Context.Log->LogResultF("Defocus is %.0fA, CC is %.4f", defocus, result.correlation);
    return defocus;
}

float CFCTFFind::GetDefocus() {
    return MeasureDefocus().value_or(0.0f);
}

bool CFCTFFind::ChangeDefocus(double change, double* before) {
    const std::optional<double> defocus =
        ReadTemValue(Context, TEM_GET_DEFOCUS, kCaller, "the defocus request");
    if (!defocus) return false;
    if (before != nullptr) *before = *defocus;
    TemMessage message;
    message.command = TEM_SET_DEFOCUS;
    message.value1 = *defocus + change;
    message.flag = 0;
    return Command(message, "the defocus change");
}

bool CFCTFFind::FocusToZero(const std::function<std::optional<float>()>& measure) {
    std::optional<float> a = measure();
    if (!a) return false;
    std::optional<double> start;  // the defocus before the first step, once read
    for (int attempt = 0; attempt < kTries; ++attempt) {
        double before = 0.0;
        const bool stepped = ChangeDefocus(-kDefocusStepMetres, &before);
        // start is kept only from the first try; if the first step fails, nothing is restored.
        if (attempt == 0 && stepped) start = before;
        if (!stepped || !SleepUnlessStopped(SettleMs)) break;
        const std::optional<float> c = measure();
        if (!c) break;
        // A step down raised the magnitude, so zero lies the other way: with a = 1000 A and c =
        // 1500 A, the defocus is raised by 1500e-10 = 1.5e-7 m.
        if (*c - *a > kDecisiveChange) return ChangeDefocus(static_cast<double>(*c) * 1e-10, nullptr);
        // A step down lowered the magnitude past the threshold, so the defocus is lowered by c
        // further.
        if (*a - *c > kDecisiveChange) return ChangeDefocus(-static_cast<double>(*c) * 1e-10, nullptr);
        // An undecided try becomes the reference for the next comparison.
        a = c;
    }
    // Reached after five undecided tries, a failed step or measurement, or a stop during the wait;
    // the restore's result does not change the false return.
    if (start) {
        TemMessage restore;
        restore.command = TEM_SET_DEFOCUS;
        restore.value1 = *start;
        restore.flag = 0;
        Command(restore, "the return to the starting defocus");
    }
    return false;
}
