// Every test process of this folder gets an IPC namespace and a registry folder of its own, which the camera
// host it starts inherits.
#include "testsupport/PrivateComEnvironment.h"

namespace {

const bool kEnvironment = UsePrivateComEnvironment("marlccdmodule");

}  // namespace
