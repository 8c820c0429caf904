/*
 * Makes camera objects from a ProgID and turns a failed result into a log line that names a likely
 * cause.
 */
#include "camserver/k2/CameraActivation.h"

#include "platform/win/FormatText.h"

HRESULT CreateCameraObject(const char16_t* progId, const IID& iid, void** object) {
    *object = nullptr;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object);
    // OleRun puts the new object into its running state; if it fails, the object is still released
    // below.
    if (SUCCEEDED(hr)) hr = OleRun(static_cast<IUnknown*>(*object));
    // An object made before a later step failed is released, so every failure leaves *object null.
    if (FAILED(hr) && *object) {
        static_cast<IUnknown*>(*object)->Release();
        *object = nullptr;
    }
    return hr;
}

std::string CameraCreationFailure(const char* name, HRESULT hr) {
    // A result with no known cause keeps this empty suffix, giving only the name and the code.
    const char* cause = "";
    if (hr == CO_E_CLASSSTRING) {
        cause = ": MarlCCD is not registered on this computer";
    } else if (hr == REGDB_E_CLASSNOTREG) {
        cause = ": the camera host is not running (start DigitalMicrograph with the MarlCCD plug-in)";
    } else if (hr == RPC_E_TIMEOUT) {
        cause = ": the camera host does not answer";
    } else if (hr == RPC_E_DISCONNECTED) {
        cause = ": the camera host ended the connection";
    } else if (hr == E_ACCESSDENIED) {
        cause = ": the camera host runs as another user";
    }
    return win::FormatText("Cannot create %s (0x%08X)%s", name, static_cast<unsigned>(hr), cause);
}
