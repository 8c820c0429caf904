#pragma once

#include <cstdint>
#include <string>

#include "sim/vmic/Microscope.h"
#include "sim/vmic/PortServer.h"
#include "sim/vmic/SimCommands.h"

namespace vmic {

struct TemServerOptions {
    std::string address = "127.0.0.1";
    uint16_t commandPort = kTemCommandPort;  // 0: ephemeral
    uint16_t queryPort = kTemQueryPort;
    uint16_t statePort = kTemStatePort;
    ConnectionLimits limits = {};
};

// Every port picked free on 127.0.0.1, for servers run inside tests.
inline TemServerOptions OnEphemeralTemPorts() {
    TemServerOptions options;
    options.commandPort = options.queryPort = options.statePort = 0;
    return options;
}

// The TEM server stand-in: one 56-byte request per connection on either port, answered with the same
// record carrying the results; a set command has taken effect when its reply leaves. The state port
// answers only the simulators' state requests, without faults or logging, so that a camera stand-in never
// waits behind the system's clients.
class TemServer {
public:
    explicit TemServer(Microscope& microscope) : microscope_(microscope) {}
    ~TemServer() { stop(); }

    bool start(const TemServerOptions& options);
    uint16_t commandPort() const { return command_.port(); }
    uint16_t queryPort() const { return query_.port(); }
    uint16_t statePort() const { return state_.port(); }
    void stop();

private:
    void serve(platform::TcpSocket& connection, platform::Deadline deadline, uint16_t port);
    void serveState(platform::TcpSocket& connection, platform::Deadline deadline);

    Microscope& microscope_;
    ConnectionLimits limits_;
    PortServer command_;
    PortServer query_;
    PortServer state_;
};

}  // namespace vmic
