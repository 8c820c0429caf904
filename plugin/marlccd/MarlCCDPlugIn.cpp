#include "plugin/marlccd/MarlCCDPlugIn.h"

#include "platform/com/ClassFactory.h"
#include "platform/com/Runtime.h"
#include "platform/dm/Host.h"
#include "platform/win/MessageBox.h"
#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/marlccd/ComMember.h"
#include "plugin/marlccd/GatanCamera.h"
#include "plugin/marlccd/K2Camera.h"

namespace marlccd {
std::atomic<bool> pluginEnded{false};
std::atomic<long> moduleLocks{0};
}  // namespace marlccd

CMarlCCDPlugIn& CMarlCCDPlugIn::Instance() {
    static auto* instance = new CMarlCCDPlugIn;  // lives as long as the host process
    return *instance;
}

CMarlCCDPlugIn::~CMarlCCDPlugIn() {
    End();
}

void CMarlCCDPlugIn::Startup() {
    const std::uint32_t version = dm::HostVersion();
    if (version == 0 || version < DmVersion(3, 10, 0)) {
        throw dm::HostError("This plugin requires DM 3.10.0 or later.");
    }
    Start();
}

void CMarlCCDPlugIn::Start() {
    module = std::make_unique<CMarlCCDExeModule>();
    module->comInitialized = SUCCEEDED(CoInitialize(nullptr));
    const std::pair<CLSID, IUnknown*> classes[] = {
        {CLSID_GatanCamera, new CGatanCameraFactory},
        {CLSID_K2Camera, com::ClassFactory<CK2Camera>::create()},
    };
    bool all = true;
    for (const auto& [clsid, factory] : classes) {
        DWORD cookie = 0;
        if (SUCCEEDED(
                CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
            module->cookies.push_back(cookie);
        } else {
            all = false;
        }
        factory->Release();  // the registration holds its own reference
    }
    registered = all;
}

void CMarlCCDPlugIn::Run() {
    if (!module) return;  // not started: the host has already shown why
    IGatanCamera* camera = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_GatanCamera, nullptr, CLSCTX_LOCAL_SERVER, IID_IGatanCamera,
                                        reinterpret_cast<void**>(&camera));
    if (FAILED(hr) || !camera) {
        win::MessageBox("Failed to create MarlCCD server.", "MarlCCDPlugin");
        return;
    }
    camera->Release();
}

void CMarlCCDPlugIn::End() {
    if (!module) return;
    // Every class that was registered is revoked, also after a partial registration.
    for (const DWORD cookie : module->cookies) CoRevokeClassObject(cookie);
    marlccd::pluginEnded = true;
    if (module->comInitialized) CoUninitialize();
    module.reset();
    registered = false;
}
