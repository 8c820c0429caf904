// The module for older hosts: GatanCamera with the older interface only, DM 3.6.0 or later.

#include "platform/com/ClassFactory.h"
#include "plugin/interfaces/IGatanCamera32.h"
#include "plugin/interfaces/RegistryScripts.h"
#include "plugin/interfaces/TypeLibrary.h"
#include "plugin/marlccd/GatanCamera32.h"
#include "plugin/marlccd/ModuleBuild.h"

namespace marlccd {

namespace {

// One class object, the factory for CGatanCamera32 under the older interface's class id, made anew
// on each call.
std::vector<std::pair<CLSID, IUnknown*>> ClassObjects() {
    return {{MarlCCD32::CLSID_GatanCamera, com::ClassFactory<CGatanCamera32>::create()}};
}

// One list serves both registering and unregistering: the registry script first, then the type
// library.
std::vector<std::vector<com::ScriptKey>> Scripts() {
    return {registryScript32_101(), TypeLibraryScript(TypeLibrary32())};
}

}  // namespace

// Built once on first use; the flag is true here and false in the 64-bit build, and the same
// Scripts function is given for registration and unregistration.
const ModuleBuild& Build() {
    static const ModuleBuild build = {DmVersion(3, 6, 0),
                                      "This plugin requires DM 3.6.0 or later.",
                                      true,
                                      &ClassObjects,
                                      MarlCCD32::CLSID_GatanCamera,
                                      MarlCCD32::IID_IGatanCamera,
                                      &Scripts,
                                      &Scripts};
    return build;
}

}  // namespace marlccd
