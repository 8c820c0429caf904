// The module for current hosts: GatanCamera with its 64-bit interface and K2Camera, DM 3.10.0 or later.

#include "platform/com/ClassFactory.h"
#include "plugin/interfaces/IGatanCamera.h"
#include "plugin/interfaces/RegistryScripts.h"
#include "plugin/interfaces/TypeLibrary.h"
#include "plugin/marlccd/GatanCamera.h"
#include "plugin/marlccd/K2Camera.h"
#include "plugin/marlccd/ModuleBuild.h"

namespace marlccd {

namespace {

// GatanCamera has its own factory class, while K2Camera uses the generic one.
std::vector<std::pair<CLSID, IUnknown*>> ClassObjects() {
    return {{CLSID_GatanCamera, new CGatanCameraFactory},
            {CLSID_K2Camera, com::ClassFactory<CK2Camera>::create()}};
}

// Registration runs registry scripts 101, 102 and 103, then the type library.
std::vector<std::vector<com::ScriptKey>> Registration() {
    return {registryScript101(), registryScript102(), registryScript103(),
            TypeLibraryScript(TypeLibrary64())};
}

// Unregistration keeps its own order: scripts 103 and 102, then the type library, and script 101
// last.
std::vector<std::vector<com::ScriptKey>> Unregistration() {
    return {registryScript103(), registryScript102(), TypeLibraryScript(TypeLibrary64()),
            registryScript101()};
}

}  // namespace

// Built once on first use; it requires DM 3.10.0, its flag is false where the 32-bit build has
// true, and it gives separate lists for registering and unregistering.
const ModuleBuild& Build() {
    static const ModuleBuild build = {DmVersion(3, 10, 0),
                                      "This plugin requires DM 3.10.0 or later.",
                                      false,
                                      &ClassObjects,
                                      CLSID_GatanCamera,
                                      IID_IGatanCamera,
                                      &Registration,
                                      &Unregistration};
    return build;
}

}  // namespace marlccd
