// The module's exported entry points: the host's plug-in interface and the COM server's.

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/com/Runtime.h"
#include "platform/dm/Host.h"
#include "plugin/marlccd/ComMember.h"
#include "plugin/marlccd/MarlCCDPlugIn.h"
#include "plugin/marlccd/Registration.h"

#define MARLCCD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The path of this module, for the registry.
std::string ModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
    std::error_code error;
    const auto absolute = std::filesystem::absolute(info.dli_fname, error);
    return error ? std::string(info.dli_fname) : absolute.string();
}

// Runs one plug-in entry; an error raised inside goes to the host instead of escaping.
template <class F>
void HostEntry(F&& body) {
    try {
        body(CMarlCCDPlugIn::Instance());
    } catch (const dm::HostError& e) {
        dm::ReportError(e.what());
    } catch (const std::exception& e) {
        dm::ReportError(e.what());
    }
}

}  // namespace

MARLCCD_EXPORT std::int32_t DMPlugIn_GetVersion() {
    return kDmPlugInInterfaceVersion;
}

MARLCCD_EXPORT void DMPlugIn_Link_2(const DmHostTable* host) {
    dm::Link(host);
}

MARLCCD_EXPORT void PlugInStartup() {
    HostEntry([](CMarlCCDPlugIn& p) { p.Startup(); });
}
MARLCCD_EXPORT void PlugInRun() {
    HostEntry([](CMarlCCDPlugIn& p) { p.Run(); });
}
MARLCCD_EXPORT void PlugInRequestClose() {
    HostEntry([](CMarlCCDPlugIn& p) { p.RequestClose(); });
}
MARLCCD_EXPORT void PlugInPrepareClose() {
    HostEntry([](CMarlCCDPlugIn& p) { p.PrepareClose(); });
}
MARLCCD_EXPORT void PlugInShutdown() {
    HostEntry([](CMarlCCDPlugIn& p) { p.End(); });
}
MARLCCD_EXPORT void PlugInCleanup() {
    HostEntry([](CMarlCCDPlugIn& p) { p.Cleanup(); });
}

MARLCCD_EXPORT HRESULT DllCanUnloadNow() {
    return marlccd::moduleLocks.load() == 0 ? S_OK : S_FALSE;
}

// Objects never live in the caller's process: activation always lands in the host's local server.
MARLCCD_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    return CoGetClassObject(rclsid, CLSCTX_LOCAL_SERVER, nullptr, riid, ppv);
}

MARLCCD_EXPORT HRESULT DllRegisterServer() {
    return marlccd::RegisterServer(ModulePath());
}

MARLCCD_EXPORT HRESULT DllUnregisterServer() {
    return marlccd::UnregisterServer(ModulePath());
}

MARLCCD_EXPORT HRESULT DllInstall(BOOL bInstall, LPCOLESTR cmdLine) {
    return marlccd::Install(bInstall != 0, cmdLine, ModulePath());
}
