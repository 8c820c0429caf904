#include "talmera4/core/FDfSeries.h"

#include <string>

#include "talmera4/core/TemClient.h"

void CFDfSeries::Record(win::RecordFields& r) {
    r.Field(Index);
    for (float& defocus : DefocusSeries) r.Field(defocus);
}

void CFDfSeries::Init() {
    Register();
    std::lock_guard lock(SettingsLock);
    Index = 0;
    for (float& defocus : DefocusSeries) defocus = 0.0f;
}

bool CFDfSeries::LoadSetting() {
    Init();
    std::lock_guard lock(SettingsLock);
    return LoadSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFDfSeries::SaveSetting() {
    std::lock_guard lock(SettingsLock);
    return SaveSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFDfSeries::ShowProperties() {
    CFunction::ShowProperties();
    std::lock_guard lock(SettingsLock);
    Context.PropertyGrid.AddGroup(
        ui::PropertyGroup::Plain("Current Defocus")
            .Add(ui::Property::Int("Index", Index, "Current 0-based index of the defocus series.")
                     .Spin(0, 9)));
    auto series = ui::PropertyGroup::Plain("Defocus Series(um)");
    for (int i = 0; i < 10; ++i) {
        series.Add(ui::Property::Float("# " + std::to_string(i), DefocusSeries[i], "Defocus in micrometer"));
    }
    Context.PropertyGrid.AddGroup(std::move(series));
    return true;
}

bool CFDfSeries::ApplyProperties() {
    std::lock_guard lock(SettingsLock);
    Index = Context.PropertyGrid.GetInt(1, 0);
    for (int i = 0; i < 10; ++i) DefocusSeries[i] = Context.PropertyGrid.GetFloat(2, i);
    return true;
}

bool CFDfSeries::Start() {
    return StartWorker([this] { SetNextDefocus(); });
}

void CFDfSeries::SetNextDefocus() {
    float defocus = 0.0f;
    {
        std::lock_guard lock(SettingsLock);
        const int32_t entry = Index < 0 ? 0 : Index % 10;
        defocus = DefocusSeries[entry];
        Index = (entry + 1) % 10;
    }
    TemMessage message;
    message.command = TEM_SET_DEFOCUS;
    message.value1 = -static_cast<double>(defocus) / 1e6;
    message.flag = 0;
    if (Context.Tem != nullptr) Context.Tem->SendCommand(message);
    ShowChangedSettings();
}
