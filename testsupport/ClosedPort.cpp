/*
 * Binds a TCP socket on the loopback address to a given port, or to one the system picks for port
 * 0, and never listens on it, so a connection is refused while the port stays taken; the
 * destructor closes the socket.
 */
#include "testsupport/ClosedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

ClosedPort::ClosedPort(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int reuse = port != 0;  // a given port may still have connections in TIME_WAIT
    if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // The socket is closed here because the destructor does not run when the constructor
        // throws.
        if (fd_ >= 0) ::close(fd_);
        throw std::runtime_error("loopback port " + std::to_string(port) + " could not be bound");
    }
    // getsockname has written the port actually bound into address, which is how port 0 becomes a
    // real number.
    port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
    ::close(fd_);
}
