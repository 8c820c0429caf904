#pragma once

// Initialisation, class objects and activation of our COM.

#include <cstdint>

#include "platform/com/Unknown.h"

HRESULT CoInitialize(void* reserved);  // single-threaded apartment
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// Registers a class object. CLSCTX_LOCAL_SERVER makes it reachable from other processes of the
// same IPC namespace until it is revoked or the process ends; in this process it is always
// found directly. A class whose ThreadingModel in the registry is "Apartment", registered from a
// single-threaded apartment, has its calls run on the registering thread (see
// com::pumpApartmentCalls); any other class is served by one thread per connected object.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* factory, DWORD clsctx, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// A class object registered in this process is returned as it is; otherwise, for
// CLSCTX_INPROC_SERVER, the module named by the registry (InprocServer32) is loaded and asked
// through its DllGetClassObject; then, for CLSCTX_LOCAL_SERVER, a proxy of the class object
// registered by another process. REGDB_E_CLASSNOTREG when none of these exists.
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD clsctx, void* serverInfo, REFIID riid, void** object);
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsctx, REFIID riid, void** object);

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT OleRun(IUnknown* object);

using DllGetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);

namespace com {

// Runs the calls that other processes made on "Apartment" objects of this thread: waits up to
// `timeoutMs` for the first, runs every call queued, and returns how many ran. The host's main
// loop calls it as the system's message loop would dispatch them.
int pumpApartmentCalls(std::uint32_t timeoutMs);

}  // namespace com
