/*
 * Acquires one image per good hole of the hole search module, moving between holes and waiting
 * SleepMs between shots. Each exposure runs the EM camera, flat field and display modules to their
 * end and starts the save. It then optionally runs the centre-height module and waits for the save
 * before the next move. IsStopIt, set from the property grid, requests the stop through
 * ApplyProperties and is also polled after each shot. ClearStop resets it at the start and end of
 * a run.
 */
#include "talmera4/core/FContShot.h"

#include <algorithm>

#include "talmera4/core/FFindHole.h"
#include "talmera4/core/InstrumentSteps.h"

SettingsTable CFContShot::Settings() {
    SettingsTable table;
    table.Field("CenterZ", 0, CenterZ, 1).Field("SleepMs", 1, SleepMs, 10000);
    return table;
}

PropertyTable CFContShot::Properties() {
    PropertyTable table;
    table.Group("Continuous Acquire")
        .Bool("CenterZ", CenterZ,
              "Center Z height when moving to next postion, please do detailed setup in \"Defocus and Center "
              "Height\" property")
        .Int("Sleep(ms)", SleepMs,
             "Hang-up time used to wait the holder become stable between shots, please do detailed setup in "
             "\"Hole Search\" property")
        .Bool("IsStopIt", IsStopIt, "Stop the running job, this provides a way to stop the big job.");
    return table;
}

bool CFContShot::ApplyProperties() {
    const bool applied = CFunction::ApplyProperties();
    // Only requests the stop; the run loop clears IsStopIt when it ends.
    if (IsStopIt) RequestStop();
    return applied;
}

bool CFContShot::Start() {
    return StartWorker([this] { ContinuousShot(); });
}

void CFContShot::ClearStop() {
    if (IsStopIt.exchange(0) != 0) ShowChangedSettings();
}

bool CFContShot::Exposure() {
    if (!RunModule(Context, ModuleEMCam, Name) || !RunModule(Context, ModuleFlatField, Name)) return false;
    // The display writes the statistics into the header before the save writes it.
    if (!RunModule(Context, ModuleShowImage, Name) || !StartModule(Context, ModuleSaveImage, Name))
        return false;
    // Centre height runs while the save is still going; its failure makes Exposure false only
    // after the save is awaited.
    const bool centred = CenterZ == 0 || RunModule(Context, ModuleCenterZ, Name);
    // The next acquisition must not replace the image while it is being saved.
    AwaitModule(Context, ModuleSaveImage);
    return centred;
}

void CFContShot::ContinuousShot() {
    auto* holes = Context.ModuleAt<CFFindHole>(ModuleFindHole);
    if (holes == nullptr) return;
    // The shot count is all holes minus bad ones; with no good hole or no hole search module,
    // nothing happens.
    const auto n = static_cast<int64_t>(holes->HoleCount()) - static_cast<int64_t>(holes->BadHoleCount());
    if (n <= 0) return;
    // Resets both indices so that GoNextHole moves to the first hole before the first shot.
    holes->CurrentHole = 0;
    holes->NextHole = 0;
    ClearStop();
    holes->GoNextHole();
    for (int64_t k = 1; k <= n; ++k) {
        Context.Log->LogResultF("Acquiring image: %lld/%lld", static_cast<long long>(k),
                                static_cast<long long>(n));
        if (!Exposure()) break;
        // No move or wait follows the last shot.
        if (k < n) {
            holes->GoNextHole();
            // A negative SleepMs counts as 0.
            SleepUnlessStopped(static_cast<uint32_t>(std::max<int32_t>(0, SleepMs)));
        }
        if (IsStopIt || StopRequested()) {
            Context.Log->LogResultF("Continuous Shot is stopped by user at image %lld/%lld",
                                    static_cast<long long>(k), static_cast<long long>(n));
            break;
        }
    }
    ClearStop();
}
