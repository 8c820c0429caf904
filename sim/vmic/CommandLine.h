#pragma once

#include <string>

#include "platform/shell/CommandLine.h"
#include "sim/vmic/Config.h"
#include "sim/vmic/PortServer.h"
#include "sim/vmic/RequestLog.h"

// Options and help lines shared by the simulator programs.
namespace vmic {

// --config FILE: the microscope settings, lines of key = value.
inline void AddConfigOption(shell::CommandLine& line, Config& config, const std::string& help) {
    line.Value(
        "--config", "FILE",
        [&config](const std::string& path, std::string* error) {
            const auto loaded = LoadConfig(path, *error);
            if (loaded) config = *loaded;
            return loaded.has_value();
        },
        help);
}

// The lines of a server program's help on how it serves connections and how much of its request log it
// keeps.
inline std::string ServingNote() {
    return "Serves " + std::to_string(PortServer::kConnectionsAtOnce) +
           " connections per port at once; a client has " +
           std::to_string(ConnectionLimits().request.count() / 1000) +
           " s to send its whole request.\nKeeps the latest " + std::to_string(RequestLog::kCapacity) +
           " requests in a log in memory and drops older ones.\n";
}

}  // namespace vmic
