// A module in the manner of the camera plug-in: its DllGetClassObject never makes objects in
// the caller's process but forwards to the class object of the local server.

#include "platform/com/Runtime.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                            void** object) {
    return CoGetClassObject(rclsid, CLSCTX_LOCAL_SERVER, nullptr, riid, object);
}
