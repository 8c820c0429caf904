#pragma once

#include <string>

// Gives this test process an IPC namespace of its own, named from tag and the process id, so test processes
// running side by side never share a named mapping, event or socket; the programs it starts inherit it. The
// namespace's named objects still there when the process that chose it exits (those of programs it killed)
// are removed then. Returns the namespace.
std::string UsePrivateIpcNamespace(const std::string& tag);
