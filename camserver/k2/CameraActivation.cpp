#include "camserver/k2/CameraActivation.h"

HRESULT CreateCameraObject(const char16_t* progId, const IID& iid, void** object) {
    *object = nullptr;
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (SUCCEEDED(hr)) hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, object);
    if (SUCCEEDED(hr)) hr = OleRun(static_cast<IUnknown*>(*object));
    if (FAILED(hr) && *object) {
        static_cast<IUnknown*>(*object)->Release();
        *object = nullptr;
    }
    return hr;
}
