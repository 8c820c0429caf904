#include "talmera4/core/FGlobal.h"

#include <cstring>

#include "protocol/ServerAddresses.h"
#include "talmera4/core/ImageHelpers.h"

void CFGlobal::Record(win::RecordFields& r) {
    r.Chars(CameraAddress);
    r.Chars(TemAddress);
}

void CFGlobal::Init() {
    Register();
    std::strcpy(TemAddress, "127.0.0.1");
    std::strcpy(CameraAddress, "127.0.0.1");
}

bool CFGlobal::LoadSetting() {
    Init();
    const bool loaded = LoadSettingsFile([this](win::RecordFields& r) { Record(r); });
    PublishAddresses();
    return loaded;
}

bool CFGlobal::SaveSetting() {
    return SaveSettingsFile([this](win::RecordFields& r) { Record(r); });
}

bool CFGlobal::Start() {
    DoneEvent.Set();
    return true;
}

bool CFGlobal::ShowProperties() {
    CFunction::ShowProperties();
    Context.PropertyGrid.AddGroup(
        ui::PropertyGroup::Plain("Server IP")
            .Add(ui::Property::Text("TEM", TemAddress, "IP address of the TEM computer"))
            .Add(ui::Property::Text("Camera", CameraAddress, "IP address of the Camera computer")));
    return true;
}

bool CFGlobal::ApplyProperties() {
    PropertyText(Context.PropertyGrid.GetText(1, 0), TemAddress, sizeof TemAddress);
    PropertyText(Context.PropertyGrid.GetText(1, 1), CameraAddress, sizeof CameraAddress);
    PublishAddresses();
    return true;
}

void CFGlobal::PublishAddresses() const {
    TemIP.Set(TemAddress);
    CameraIP.Set(CameraAddress);
}
