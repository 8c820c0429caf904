#pragma once

#include <cstdint>
#include <string>

#include "sim/vmic/Microscope.h"
#include "sim/vmic/PortServer.h"

namespace vmic {

struct TemServerOptions {
    std::string address = "127.0.0.1";
    uint16_t commandPort = kTemCommandPort;  // 0: ephemeral
    uint16_t queryPort = kTemQueryPort;
};

// The TEM server stand-in: one 56-byte request per connection on either port, answered with the same
// record carrying the results; a set command has taken effect when its reply leaves.
class TemServer {
public:
    explicit TemServer(Microscope& microscope) : microscope_(microscope) {}
    ~TemServer() { stop(); }

    bool start(const TemServerOptions& options);
    uint16_t commandPort() const { return command_.port(); }
    uint16_t queryPort() const { return query_.port(); }
    void stop();

private:
    void serve(platform::TcpSocket& connection, uint16_t port);

    Microscope& microscope_;
    PortServer command_;
    PortServer query_;
};

}  // namespace vmic
