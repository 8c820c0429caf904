// A local server with fake GatanCamera, K2Camera and 32-bit GatanCamera classes, for the
// cross-process tests of the interfaces. Prints "ready", then one line per call.

#include <cstdio>

#include "FakeCameras.h"
#include "platform/com/ClassFactory.h"
#include "testsupport/ServerLoop.h"

int main() {
    if (FAILED(CoInitialize(nullptr))) return 2;
    IUnknown* factories[] = {com::ClassFactory<FakeGatanCamera>::create(),
                             com::ClassFactory<FakeK2Camera>::create(),
                             com::ClassFactory<FakeGatanCamera32>::create()};
    const CLSID classes[] = {CLSID_GatanCamera, CLSID_K2Camera, MarlCCD32::CLSID_GatanCamera};
    DWORD cookies[3] = {};
    for (int i = 0; i < 3; ++i) {
        if (FAILED(CoRegisterClassObject(classes[i], factories[i], CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                         &cookies[i]))) {
            return 3;
        }
    }
    std::printf("ready\n");
    std::fflush(stdout);
    testing_support::runServerLoop([&] {
        for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
    });
    for (IUnknown* factory : factories) factory->Release();
    return 0;
}
