#include "plugin/marlccd/MarlCCDPlugIn.h"

#include <cstdio>

#include "platform/com/Runtime.h"
#include "platform/dm/Host.h"
#include "platform/win/MessageBox.h"
#include "plugin/marlccd/ComMember.h"
#include "plugin/marlccd/ModuleBuild.h"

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

namespace {

dm::HostError StartError(HRESULT hr) {
    char text[32];
    std::snprintf(text, sizeof text, "Error 28811: 0x%08X", static_cast<unsigned>(hr));
    return dm::HostError(text);
}

}  // namespace

void CMarlCCDPlugIn::Startup() {
    const std::uint32_t version = dm::HostVersion();
    if (version == 0 || version < marlccd::Build().minimumHostVersion) {
        throw dm::HostError(marlccd::Build().versionError);
    }
    Start();
}

void CMarlCCDPlugIn::Start() {
    const marlccd::ModuleBuild& build = marlccd::Build();
    module = std::make_unique<CMarlCCDExeModule>();
    const HRESULT initialized = CoInitialize(nullptr);
    module->comInitialized = SUCCEEDED(initialized);
    if (build.startErrorsRaised && FAILED(initialized)) {
        End();
        throw StartError(initialized);
    }
    HRESULT failure = S_OK;
    for (const auto& [clsid, factory] : build.makeClassObjects()) {
        DWORD cookie = 0;
        const HRESULT hr =
            CoRegisterClassObject(clsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        if (SUCCEEDED(hr)) {
            module->cookies.push_back(cookie);
        } else if (SUCCEEDED(failure)) {
            failure = hr;
        }
        factory->Release();  // the registration holds its own reference
    }
    registered = SUCCEEDED(failure);
    if (build.startErrorsRaised && FAILED(failure)) {
        End();
        throw StartError(failure);
    }
}

void CMarlCCDPlugIn::Run() {
    if (!module) return;  // not started: the host has already shown why
    // Classes this host could not register (another host of the namespace serves them) would be found in
    // that other host: the self-test would pass for a server that is not this one.
    if (!registered) {
        win::MessageBox("Failed to create MarlCCD server.", "MarlCCDPlugin");
        return;
    }
    IUnknown* camera = nullptr;
    const HRESULT hr =
        CoCreateInstance(marlccd::Build().selfTestClass, nullptr, CLSCTX_LOCAL_SERVER,
                         marlccd::Build().selfTestInterface, reinterpret_cast<void**>(&camera));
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
