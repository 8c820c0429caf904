#pragma once

#include <cstdint>

// A loopback port on which nothing listens, for as long as this object lives: the port stays bound by a
// socket that never listens, so a connection to it is refused and no other socket (a listener on port 0, the
// local end of a connection) can take it meanwhile. Throws when the port cannot be bound.
class ClosedPort {
public:
    // A free port of the system's choice.
    ClosedPort() : ClosedPort(0) {}
    // This port, such as that of a server that has just ended: its last connections may linger in TIME_WAIT,
    // which does not keep it from being bound here.
    explicit ClosedPort(uint16_t port);
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
