#pragma once

// How every COM member of the plug-in runs its body: after the plug-in has closed its objects answer
// RPC_E_DISCONNECTED, and nothing the body throws leaves the member.

#include <atomic>
#include <string>

#include "platform/com/Interface.h"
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

// The get and put of a property kept in a field of the object, without a check.
template <class T>
HRESULT GetField(const char* member, const T& field, T* pVal) {
    return RunMember(member, [&] {
        if (!pVal) return E_POINTER;
        *pVal = field;
        return S_OK;
    });
}
template <class T>
HRESULT PutField(const char* member, T& field, T newVal) {
    return RunMember(member, [&] {
        field = newVal;
        return S_OK;
    });
}

// A property of an interface table kept in the object's field of the same name, declared and written in the
// class: Table(T4_MARLCCD_FIELD_PROPERTY) for a table of properties only.
#define T4_MARLCCD_FIELD_PROPERTY(kind, name, dispid, Arg) T4_MARLCCD_FIELD_##kind(name, Arg)
#define T4_MARLCCD_FIELD_get(name, Arg)                   \
    HRESULT get_##name(T4_COM_PARAMS(Arg)) override {     \
        return marlccd::GetField("get_" #name, name, a0); \
    }
#define T4_MARLCCD_FIELD_put(name, Arg)                   \
    HRESULT put_##name(T4_COM_PARAMS(Arg)) override {     \
        return marlccd::PutField("put_" #name, name, a0); \
    }

// Declares the methods of an interface table as overrides and leaves its properties to the class:
// Table(T4_MARLCCD_METHOD).
#define T4_MARLCCD_METHOD(kind, name, dispid, ...) T4_MARLCCD_METHOD_##kind(name, dispid, __VA_ARGS__)
#define T4_MARLCCD_METHOD_method(name, dispid, ...) T4_COM_OVERRIDE(method, name, dispid, __VA_ARGS__)
#define T4_MARLCCD_METHOD_get(name, dispid, Arg)
#define T4_MARLCCD_METHOD_put(name, dispid, Arg)

// Counts one live object of the module while it exists.
struct ModuleLock {
    ModuleLock() { ++moduleLocks; }
    ~ModuleLock() { --moduleLocks; }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;
};

}  // namespace marlccd
