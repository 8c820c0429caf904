#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

// Gives this test process an IPC namespace of its own, so tests running side by side never
// share a named mapping, event or socket.
inline const bool kSharedMemoryTestNamespace = [] {
    const std::string value = "test" + std::to_string(getpid());
    setenv("T4_IPC_NAMESPACE", value.c_str(), 1);
    return true;
}();
