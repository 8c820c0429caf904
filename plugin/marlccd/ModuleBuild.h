#pragma once

// What differs between the module for current hosts (libMarlCCD.so) and the one for older hosts
// (libMarlCCD32.so, with the older GatanCamera interface): each module links one definition of Build().

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/com/RegistryScript.h"
#include "platform/com/Unknown.h"
#include "platform/dm/HostAbi.h"

namespace marlccd {

struct ModuleBuild {
    std::uint32_t minimumHostVersion;
    const char* versionError;  // raised when the host is older or has no version
    // Whether a failed COM start-up raises the host error 28811 (the start is undone first); otherwise
    // it stays silent and the start-up self-test shows it.
    bool startErrorsRaised;
    // The class objects registered in the host, one reference each.
    std::vector<std::pair<CLSID, IUnknown*>> (*makeClassObjects)();
    // The class and interface the start-up self-test creates.
    CLSID selfTestClass;
    IID selfTestInterface;
    // The registry scripts in the order of registration, and of unregistration.
    std::vector<std::vector<com::ScriptKey>> (*registrationScripts)();
    std::vector<std::vector<com::ScriptKey>> (*unregistrationScripts)();
};

const ModuleBuild& Build();

}  // namespace marlccd
