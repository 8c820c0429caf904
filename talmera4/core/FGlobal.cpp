/*
 * Keeps the TEM and camera addresses in the settings record and the property grid, and after each
 * load or edit copies them into the process-wide TemIP and CameraIP.
 */
#include "talmera4/core/FGlobal.h"

#include <string>

#include "protocol/ServerAddresses.h"

SettingsTable CFGlobal::Settings() {
    SettingsTable table;
    // The record stores the camera address at offset 0 and the TEM address at offset 32, each 32
    // bytes.
    table.Chars("CameraAddress", 0, CameraAddress, "127.0.0.1")
        .Chars("TemAddress", 32, TemAddress, "127.0.0.1");
    return table;
}

PropertyTable CFGlobal::Properties() {
    PropertyTable table;
    table.Group("Server IP")
        .Text("TEM", TemAddress, "IP address of the TEM computer")
        .Text("Camera", CameraAddress, "IP address of the Camera computer");
    return table;
}

bool CFGlobal::LoadSetting() {
    const bool loaded = CFunction::LoadSetting();
    PublishAddresses();
    return loaded;
}

bool CFGlobal::Start() {
    DoneEvent.Set();
    return true;
}

bool CFGlobal::ApplyProperties() {
    CFunction::ApplyProperties();
    PublishAddresses();
    return true;
}

void CFGlobal::PublishAddresses() const {
    std::string tem, camera;
    {
        // Both strings are copied under SettingsLock, so Set runs outside the lock.
        std::lock_guard lock(SettingsLock);
        tem = TemAddress;
        camera = CameraAddress;
    }
    TemIP.Set(tem);
    CameraIP.Set(camera);
}
