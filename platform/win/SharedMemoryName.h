#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win {

// The namespace that keeps named objects of programs (or tests) running side by side apart:
// the value of T4_IPC_NAMESPACE, or "default". Only [A-Za-z0-9_.-] are kept, at most 48 of them.
std::string ipcNamespace();

// The start of the paths of every named object of the current namespace: "/dev/shm/t4.<namespace>.".
std::string sharedObjectPrefix();

// The path below /dev/shm that holds the named object `name` of the given kind ("map", "event")
// in the current namespace. Every byte outside [A-Za-z0-9_.-] (the '\' of "Global\..." included)
// is written as %XX, so distinct names never meet. Empty or overlong names give nothing.
std::optional<std::string> sharedObjectPath(std::string_view kind, std::string_view name);

}  // namespace win
