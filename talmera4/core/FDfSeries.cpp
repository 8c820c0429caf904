/*
 * Keeps ten defocus values, stored and shown in micrometres. Each run sends the entry at Index to
 * the TEM as metres with the sign flipped, advances Index (wrapping after the tenth) and refreshes
 * the grid.
 */
#include "talmera4/core/FDfSeries.h"

#include <iterator>
#include <string>

#include "talmera4/core/TemClient.h"

SettingsTable CFDfSeries::Settings() {
    SettingsTable table;
    table.Field("Index", 0, Index, 0);
    for (size_t i = 0; i < std::size(DefocusSeries); ++i) {
        // Offsets 4 + 4i follow Index at 0, so entry 9 sits at 40.
        table.Field("DefocusSeries[" + std::to_string(i) + "]", 4 + 4 * i, DefocusSeries[i], 0.0);
    }
    return table;
}

PropertyTable CFDfSeries::Properties() {
    PropertyTable table;
    table.Group("Current Defocus")
        .Int("Index", Index, "Current 0-based index of the defocus series.")
        .Spin(0, 9);
    table.Group("Defocus Series(um)");
    for (size_t i = 0; i < std::size(DefocusSeries); ++i) {
        table.Float("# " + std::to_string(i), DefocusSeries[i], "Defocus in micrometer");
    }
    return table;
}

bool CFDfSeries::Start() {
    return StartWorker([this] { SetNextDefocus(); });
}

void CFDfSeries::SetNextDefocus() {
    float defocus = 0.0f;
    {
        std::lock_guard lock(SettingsLock);
        // Index 13 gives entry 3 and leaves Index at 4; a negative Index gives entry 0 and leaves
        // 1.
        const int32_t entry = Index < 0 ? 0 : Index % 10;
        defocus = DefocusSeries[entry];
        Index = (entry + 1) % 10;
    }
    TemMessage message;
    message.command = TEM_SET_DEFOCUS;
    // A value of 1.5 um is sent as -1.5e-6.
    message.value1 = -static_cast<double>(defocus) / 1e6;
    message.flag = 0;
    // With no TEM client nothing is sent, but Index has already advanced and the grid is still
    // refreshed.
    if (Context.Tem != nullptr) Context.Tem->SendCommand(message);
    ShowChangedSettings();
}
