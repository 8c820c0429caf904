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

// --tem ADDRESS:PORT: temsim's state port, which a camera stand-in reads the microscope's state from; a port
// given is never 0.
inline void AddTemStateOption(
    shell::CommandLine& line, std::string& address, uint16_t& port,
    const std::string& help = "temsim's state port, to read the microscope state from (default 127.0.0.1:" +
                              std::to_string(kTemStatePort) + ")") {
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
        help);
}

// --sensor WxH: the EM camera's sensor in whole pixels, each side from 1 to 16384.
inline void AddSensorOption(shell::CommandLine& line, Config& config, const std::string& help) {
    line.Value(
        "--sensor", "WxH",
        [&config](const std::string& value, std::string* error) {
            const auto by = value.find('x');
            const auto width = shell::ParseCount(value.substr(0, by), 16384);
            const auto height =
                by == std::string::npos ? std::nullopt : shell::ParseCount(value.substr(by + 1), 16384);
            if (!width || !height || *width < 1 || *height < 1) {
                *error = "bad sensor size " + value;
                return false;
            }
            config.emSensorWidth = static_cast<int>(*width);
            config.emSensorHeight = static_cast<int>(*height);
            return true;
        },
        help);
}

// --pattern: what a camera stand-in's images show, "scene" (rendered from the microscope) or "ramp" (known
// values, nothing rendered); valueName gives the two in the order the usage shows them.
inline void AddPatternOption(shell::CommandLine& line, const std::string& valueName, bool& ramp,
                             const std::string& help) {
    line.Value(
        "--pattern", valueName,
        [&ramp, valueName](const std::string& value, std::string* error) {
            if (value != "scene" && value != "ramp") {
                *error = "--pattern is " + valueName.substr(0, valueName.find('|')) + " or " +
                         valueName.substr(valueName.find('|') + 1);
                return false;
            }
            ramp = value == "ramp";
            return true;
        },
        help);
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
