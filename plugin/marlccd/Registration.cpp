/*
 * Registers and removes the module's COM entries by running the build's registration or
 * unregistration scripts one after another, with placeholders filled in from the module's path.
 * Install chooses machine-wide or per-user registration from the command line, then runs one
 * direction. It switches per-user mode back off afterwards, whatever the result.
 */
#include "plugin/marlccd/Registration.h"

#include <filesystem>

#include "platform/com/Bstr.h"
#include "platform/com/Registry.h"
#include "plugin/interfaces/RegistryScripts.h"
#include "plugin/marlccd/ModuleBuild.h"

namespace marlccd {

namespace {

// Adds HELPDIR, the folder that holds the module, to the shared replacements; for a module at
// /opt/x/libMarlCCD.so it is /opt/x.
com::Replacements Replacements(const std::string& modulePath) {
    com::Replacements r = registryReplacements(modulePath);
    r.emplace_back("HELPDIR", std::filesystem::path(modulePath).parent_path().string());
    return r;
}

bool SameText(std::u16string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A to Z in the first string are lowered, and the second is compared as given,
        // so "USER" matches "user".
        const char16_t c = a[i] >= u'A' && a[i] <= u'Z' ? a[i] - u'A' + u'a' : a[i];
        if (c != static_cast<char16_t>(b[i])) return false;
    }
    return true;
}

}  // namespace

HRESULT RegisterServer(const std::string& modulePath) {
    const auto r = Replacements(modulePath);
    for (const auto& script : Build().registrationScripts()) {
        if (const HRESULT hr = com::applyRegistryScript(script, r); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT UnregisterServer(const std::string& modulePath) {
    const auto r = Replacements(modulePath);
    for (const auto& script : Build().unregistrationScripts()) {
        if (const HRESULT hr = com::removeRegistryScript(script, r); FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT Install(bool install, const char16_t* commandLine, const std::string& modulePath) {
    const bool perUser = commandLine && SameText(commandLine, "user");
    com::registry::setPerUserRegistration(perUser);
    HRESULT hr = S_OK;
    if (install) {
        hr = RegisterServer(modulePath);
        // The result of the rollback is dropped, so the registration's own failure is what gets
        // returned.
        if (FAILED(hr)) UnregisterServer(modulePath);
    } else {
        hr = UnregisterServer(modulePath);
    }
    com::registry::setPerUserRegistration(false);
    return hr;
}

}  // namespace marlccd
