// Every test process of this folder gets an IPC namespace and a registry folder of its own.
#include "testsupport/PrivateComEnvironment.h"

namespace {

const bool kEnvironment = UsePrivateComEnvironment("comtest");

}  // namespace
