// The load runs start the camera host and the K2 server, which meet through COM classes and shared memory:
// an IPC namespace and a registry of this test process's own keep them from meeting another run's.
#include "testsupport/PrivateComEnvironment.h"

namespace {

const bool kEnvironment = UsePrivateComEnvironment("soak");

}  // namespace
