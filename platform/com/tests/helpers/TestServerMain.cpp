// A local server for the cross-process tests: registers Counter (and, with "apartment",
// ApartmentCounter from its single-threaded main thread), prints "ready", and then obeys lines
// on its standard input: "revoke" (answers "revoked"), "quit". Apartment calls run on the main
// thread between lines.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "TestObjects.h"
#include "platform/com/ClassFactory.h"

int main(int argc, char** argv) {
  const bool apartment = argc > 1 && std::strcmp(argv[1], "apartment") == 0;
  if (FAILED(CoInitialize(nullptr))) return 2;
  auto* factory = com::ClassFactory<Counter>::create();
  DWORD cookie = 0, apartmentCookie = 0;
  if (FAILED(CoRegisterClassObject(CLSID_Counter, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie))) return 3;
  if (apartment && FAILED(CoRegisterClassObject(CLSID_ApartmentCounter, factory, CLSCTX_LOCAL_SERVER,
                                                REGCLS_MULTIPLEUSE, &apartmentCookie))) {
    return 4;
  }
  std::printf("ready %ld\n", static_cast<long>(currentThreadTag()));
  std::fflush(stdout);
  std::string line;
  for (;;) {
    com::pumpApartmentCalls(0);
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 5) == 0) continue;
    char c;
    if (read(0, &c, 1) != 1) break;
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line == "quit") break;
    if (line == "revoke") {
      CoRevokeClassObject(cookie);
      std::printf("revoked\n");
      std::fflush(stdout);
    }
    line.clear();
  }
  factory->Release();
  return 0;
}
