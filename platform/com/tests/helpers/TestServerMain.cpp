// A local server for the cross-process tests: registers Counter (and, with "apartment",
// ApartmentCounter from its single-threaded main thread), prints "ready <thread>", then serves
// until told to quit; "alive" prints how many Counter objects live.

#include <cstdio>
#include <cstring>

#include "TestObjects.h"
#include "platform/com/ClassFactory.h"
#include "testsupport/ServerLoop.h"

int main(int argc, char** argv) {
    const bool apartment = argc > 1 && std::strcmp(argv[1], "apartment") == 0;
    if (FAILED(CoInitialize(nullptr))) return 2;
    auto* factory = com::ClassFactory<Counter>::create();
    DWORD cookie = 0, apartmentCookie = 0;
    if (FAILED(
            CoRegisterClassObject(CLSID_Counter, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
        return 3;
    if (apartment && FAILED(CoRegisterClassObject(CLSID_ApartmentCounter, factory, CLSCTX_LOCAL_SERVER,
                                                  REGCLS_MULTIPLEUSE, &apartmentCookie))) {
        return 4;
    }
    std::printf("ready %ld\n", static_cast<long>(currentThreadTag()));
    std::fflush(stdout);
    testing_support::runServerLoop([cookie] { CoRevokeClassObject(cookie); },
                                   [](const std::string& line) {
                                       if (line != "alive") return;
                                       std::printf("%d\n", Counter::alive.load());
                                       std::fflush(stdout);
                                   });
    factory->Release();
    return 0;
}
