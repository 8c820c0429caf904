#pragma once

#include <string>

#include "platform/com/Types.h"

namespace marlccd {

// Self-registration of the module at `modulePath`: its registry scripts and its type library, in
// the machine part of the registry or, in per-user mode, the user's. The first failure stops and is
// returned.
HRESULT RegisterServer(const std::string& modulePath);
// Removes the same, in reverse order.
HRESULT UnregisterServer(const std::string& modulePath);
// DllInstall: the command line "user" (any case) registers per user; a failed registration is undone.
HRESULT Install(bool install, const char16_t* commandLine, const std::string& modulePath);

}  // namespace marlccd
