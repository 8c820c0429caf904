#pragma once

// The registry scripts of MarlCCD, by resource: what DllRegisterServer applies and
// DllUnregisterServer removes. "%MODULE%" is the module path, "%APPID%" the AppID.

#include <vector>

#include "platform/com/RegistryScript.h"

namespace marlccd {

// 64-bit build: 101 the AppID, 102 GatanCamera, 103 K2Camera.
std::vector<com::ScriptKey> registryScript101();
std::vector<com::ScriptKey> registryScript102();
std::vector<com::ScriptKey> registryScript103();
// 32-bit build: 101 GatanCamera.
std::vector<com::ScriptKey> registryScript32_101();

// The replacements the scripts are applied with.
com::Replacements registryReplacements(const std::string& modulePath);

}  // namespace marlccd
