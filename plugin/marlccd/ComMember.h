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

// The get and put of a property stored in the object's field of the same name, without a check.
#define T4_MARLCCD_PROPERTY(Class, Name, Type)        \
    HRESULT Class::get_##Name(Type* pVal) {           \
        return marlccd::RunMember("get_" #Name, [&] { \
            if (!pVal) return E_POINTER;              \
            *pVal = Name;                             \
            return S_OK;                              \
        });                                           \
    }                                                 \
    HRESULT Class::put_##Name(Type newVal) {          \
        return marlccd::RunMember("put_" #Name, [&] { \
            Name = newVal;                            \
            return S_OK;                              \
        });                                           \
    }

// Counts one live object of the module while it exists.
struct ModuleLock {
    ModuleLock() { ++moduleLocks; }
    ~ModuleLock() { --moduleLocks; }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

}  // namespace marlccd
