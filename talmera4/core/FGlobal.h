#pragma once

#include "talmera4/core/Function.h"

// Module 0, "Global Setting": the addresses of the TEM computer and the camera computer, published as the
// process-wide TemIP and CameraIP that the clients read at every request. It has no work of its own.
class CFGlobal final : public CFunction {
public:
    explicit CFGlobal(ModuleContext& context) : CFunction(context, ModuleGlobal) {}

    // Publishes the addresses whether the settings file was found or not.
    bool LoadSetting() override;
    // Starts nothing; signals DoneEvent so that a caller waiting for the run goes on.
    bool Start() override;
    // Reads both addresses back and publishes them.
    bool ApplyProperties() override;
    SettingsTable Settings() override;
    PropertyTable Properties() override;

    void PublishAddresses() const;

    // Dotted decimal, NUL-terminated; the settings record holds the camera address first.
    char TemAddress[32] = {};
    char CameraAddress[32] = {};
};
