#pragma once

// How every COM member of the plug-in runs its body: after the plug-in has closed its objects answer
// RPC_E_DISCONNECTED, and nothing the body throws leaves the member.

#include <atomic>
#include <string>

#include "platform/com/Types.h"
#include "platform/dm/Host.h"

namespace marlccd {

// Set when the plug-in ends: objects that clients still hold no longer reach the host.
extern std::atomic<bool> pluginEnded;
// Objects alive in this module, for DllCanUnloadNow.
extern std::atomic<long> moduleLocks;

// Runs `body` (returning an HRESULT) as a member; a host error gives E_FAIL and one line through the
// host's error channel.
template <class Body>
HRESULT RunMember(const char* member, Body&& body) {
    if (pluginEnded.load()) return RPC_E_DISCONNECTED;
    try {
        return body();
    } catch (const dm::HostError& e) {
        dm::ReportError(std::string(member) + ": " + e.what());
        return E_FAIL;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// Counts one live object of the module while it exists.
struct ModuleLock {
    ModuleLock() { ++moduleLocks; }
    ~ModuleLock() { --moduleLocks; }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

}  // namespace marlccd
