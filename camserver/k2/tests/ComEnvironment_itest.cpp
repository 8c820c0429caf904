// Every integration test process of this folder gets an IPC namespace and a registry folder of its own, which
// the camera host it starts inherits. (The unit and window tests make their own where they need one.)
#include "testsupport/PrivateComEnvironment.h"

namespace {

const bool kEnvironment = UsePrivateComEnvironment("kestrinhost");

}  // namespace
