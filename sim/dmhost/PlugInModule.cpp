/*
 * Loads a plug-in shared library, checks that it speaks the host's plug-in interface and hands it
 * the host's table, then drives its life cycle through named entry points. The lifecycle entries
 * are looked up by name at each call, and a module that lacks one simply skips that step.
 */
#include "sim/dmhost/PlugInModule.h"

#include <dlfcn.h>

namespace dmhost {

bool PlugInModule::load(const std::string& path, const DmHostTable* table, std::string& error) {
    // RTLD_NOW resolves every symbol during the load, so an unresolvable module fails here rather
    // than midway through a later call.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown error");
        return false;
    }
    const auto version = reinterpret_cast<DmGetVersionEntry>(dlsym(module_, "DMPlugIn_GetVersion"));
    const auto link = reinterpret_cast<DmLinkEntry>(dlsym(module_, "DMPlugIn_Link_2"));
    if (!version || !link) {
        error = path + " is not a plug-in: it lacks DMPlugIn_GetVersion or DMPlugIn_Link_2";
        return false;
    }
    // The version is checked before linking, so a module of another interface never receives the
    // table.
    if (const std::int32_t v = version(); v != kDmPlugInInterfaceVersion) {
        error = path + " speaks plug-in interface " + std::to_string(v) + ", not " +
                std::to_string(kDmPlugInInterfaceVersion);
        return false;
    }
    link(table);
    return true;
}

void PlugInModule::call(const char* entry) {
    // A missing entry point runs nothing and raises no error.
    if (const auto function = reinterpret_cast<DmLifecycleEntry>(dlsym(module_, entry))) function();
}

void PlugInModule::startup() {
    call("PlugInStartup");
}

void PlugInModule::run() {
    call("PlugInRun");
}

void PlugInModule::close() {
    // The four steps always run in this order, each only if the module exports it.
    call("PlugInRequestClose");
    call("PlugInPrepareClose");
    call("PlugInShutdown");
    call("PlugInCleanup");
}

}  // namespace dmhost
