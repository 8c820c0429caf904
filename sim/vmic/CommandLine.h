#pragma once

#include <string>

#include "platform/shell/CommandLine.h"
#include "sim/vmic/Config.h"
#include "sim/vmic/PortServer.h"
#include "sim/vmic/RequestLog.h"
#include "sim/vmic/SimCommands.h"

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

// --tem ADDRESS:PORT: temsim's state port, which a camera stand-in reads the microscope's state from.
inline void AddTemStateOption(shell::CommandLine& line, std::string& address, uint16_t& port) {
    line.Value(
        "--tem", "A:N",
        [&address, &port](const std::string& text, std::string* error) {
            const auto colon = text.rfind(':');
            const auto parsed =
                colon == std::string::npos ? std::nullopt : shell::ParsePort(text.substr(colon + 1));
            if (!parsed || *parsed == 0) {
                *error = "--tem wants ADDRESS:PORT, got " + text;
                return false;
            }
            address = text.substr(0, colon);
            port = *parsed;
            return true;
        },
        "temsim's state port, to read the microscope state from (default 127.0.0.1:" +
            std::to_string(kTemStatePort) + ")");
}

// --print-em-truth: one line per EM image on standard output (EmTruthLine.h).
inline void AddEmTruthOption(shell::CommandLine& line, bool& print) {
    line.Flag("--print-em-truth", print, "print what the centre of each EM image truly shows (see below)");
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
