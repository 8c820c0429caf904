#include "sim/temserver/TemServer.h"

#include <thread>

namespace vmic {

bool TemServer::start(const TemServerOptions& options) {
    if (!command_.start(options.address, options.commandPort,
                        [this](platform::TcpSocket& c) { serve(c, command_.port()); })) {
        return false;
    }
    if (!query_.start(options.address, options.queryPort,
                      [this](platform::TcpSocket& c) { serve(c, query_.port()); })) {
        command_.stop();
        return false;
    }
    return true;
}

void TemServer::stop() {
    microscope_.faults().stop();
    command_.stop();
    query_.stop();
}

void TemServer::serve(platform::TcpSocket& connection, uint16_t port) {
    Faults& faults = microscope_.faults();
    if (faults.takeRefusal()) return;
    TemMessageBytes bytes;
    if (!connection.receiveExactly(bytes.data(), bytes.size())) return;
    const TemMessage request = DecodeTemMessage(bytes.data());
    microscope_.requests().add(port, request);
    if (faults.commandFails(request.command)) return;
    const TemMessage reply = microscope_.handle(request);
    std::this_thread::sleep_for(faults.replyDelay());
    const TemMessageBytes answer = EncodeTemMessage(reply);
    connection.sendAll(answer.data(), answer.size());
}

}  // namespace vmic
