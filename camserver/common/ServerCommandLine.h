#pragma once

#include "camserver/common/ServerPorts.h"
#include "platform/shell/CommandLine.h"

// The ports both camera servers take on their command line, written into server as they are read:
// --em-port and --tv-port (0: an ephemeral port).
void AddServerPortOptions(shell::CommandLine& options, CameraServerOptions& server);
