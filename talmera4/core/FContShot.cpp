#include "talmera4/core/FContShot.h"

#include <algorithm>

#include "platform/win/Sleep.h"
#include "talmera4/core/FFindHole.h"
#include "talmera4/core/InstrumentSteps.h"

void CFContShot::Init() {
    Register();
    CenterZ = 1;
    SleepMs = 10000;
}

void CFContShot::Record(win::RecordFields& r) {
    uint8_t centerZ = CenterZ;
    int32_t sleepMs = SleepMs;
    r.Field(centerZ);
    r.Field(sleepMs);
    if (r.Reading()) {
        CenterZ = centerZ != 0 ? 1 : 0;
        SleepMs = sleepMs;
    }
}

bool CFContShot::LoadSetting() {
    Init();
    return LoadSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFContShot::SaveSetting() {
    return SaveSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFContShot::Start() {
    return StartWorker([this] { ContinuousShot(); });
}

bool CFContShot::ShowProperties() {
    CFunction::ShowProperties();
    Context.PropertyGrid.AddGroup(
        ui::PropertyGroup::Plain("Continuous Acquire")
            .Add(ui::Property::Bool("CenterZ", CenterZ != 0,
                                    "Center Z height when moving to next postion, please do detailed setup in "
                                    "\"Defocus and Center Height\" property"))
            .Add(ui::Property::Int("Sleep(ms)", SleepMs,
                                   "Hang-up time used to wait the holder become stable between shots, please do "
                                   "detailed setup in \"Hole Search\" property"))
            .Add(ui::Property::Bool("IsStopIt", IsStopIt != 0,
                                    "Stop the running job, this provides a way to stop the big job.")));
    return true;
}

bool CFContShot::ApplyProperties() {
    CenterZ = Context.PropertyGrid.GetBool(1, 0) ? 1 : 0;
    SleepMs = Context.PropertyGrid.GetInt(1, 1);
    IsStopIt = Context.PropertyGrid.GetBool(1, 2) ? 1 : 0;
    return true;
}

void CFContShot::ClearStop() {
    if (IsStopIt.exchange(0) != 0) ShowChangedSettings();
}

bool CFContShot::Exposure() {
    if (!RunModule(Context, ModuleEMCam, Name) || !RunModule(Context, ModuleFlatField, Name)) return false;
    // The display writes the statistics into the header before the save writes it.
    if (!RunModule(Context, ModuleShowImage, Name) || !StartModule(Context, ModuleSaveImage, Name)) return false;
    const bool centred = CenterZ == 0 || RunModule(Context, ModuleCenterZ, Name);
    // The next acquisition must not replace the image while it is being saved.
    AwaitModule(Context, ModuleSaveImage);
    return centred;
}

void CFContShot::ContinuousShot() {
    auto* holes = Context.ModuleAt<CFFindHole>(ModuleFindHole);
    if (holes == nullptr) return;
    const auto n = static_cast<int64_t>(holes->HoleCount()) - static_cast<int64_t>(holes->BadHoleCount());
    if (n <= 0) return;
    holes->CurrentHole = 0;
    holes->NextHole = 0;
    ClearStop();
    holes->GoNextHole();
    for (int64_t k = 1; k <= n; ++k) {
        Context.Log->LogResultF("Acquiring image: %lld/%lld", static_cast<long long>(k), static_cast<long long>(n));
        if (!Exposure()) break;
        if (k < n) {
            holes->GoNextHole();
            win::Sleep(static_cast<uint32_t>(std::max<int32_t>(0, SleepMs)));
        }
        if (IsStopIt) {
            Context.Log->LogResultF("Continuous Shot is stopped by user at image %lld/%lld",
                                    static_cast<long long>(k), static_cast<long long>(n));
            break;
        }
    }
    ClearStop();
}
