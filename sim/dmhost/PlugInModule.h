#pragma once

#include <string>

#include "platform/dm/HostAbi.h"

namespace dmhost {

// A plug-in module loaded into the host: found by its entry points, linked to the host's table and
// taken through start-up, run and close in the host's order. The module is never unloaded: objects of
// its own may outlive the close.
class PlugInModule {
public:
    // Loads and links the module; false, with the reason, when it cannot be.
    bool load(const std::string& path, const DmHostTable* table, std::string& error);
    void startup();
    void run();
    // Request-close, prepare-close, shutdown and clean-up.
    void close();

private:
    void call(const char* entry);
    void* module_ = nullptr;
};

}  // namespace dmhost
