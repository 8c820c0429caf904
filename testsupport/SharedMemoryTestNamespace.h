#pragma once

#include "testsupport/PrivateIpcNamespace.h"

// Gives this test process an IPC namespace of its own, so tests running side by side never
// share a named mapping, event or socket.
inline const bool kSharedMemoryTestNamespace = !UsePrivateIpcNamespace("test").empty();
