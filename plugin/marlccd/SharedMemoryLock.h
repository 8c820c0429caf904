#pragma once

#include <mutex>

namespace marlccd {

// Serialises the operations that use the process-wide shared image memory. A client keeps its own calls
// apart, but the host ends the stack of a client that went away on a thread of its own, while the next
// client may already acquire. Recursive: ending a stack inside an operation takes it again.
inline std::unique_lock<std::recursive_mutex> LockSharedMemory() {
    static std::recursive_mutex lock;
    return std::unique_lock(lock);
}

}  // namespace marlccd
