/*
 * Serves the TEM protocol from one Microscope on three ports. The command and query ports share
 * serve, which honours injected refusals, logs each request with its port, skips commands set to
 * fail and delays replies. The state port uses serveState, which answers only simulator commands
 * and applies none of those steps. Every connection carries one fixed-size request and at most one
 * reply.
 */
#include "sim/temserver/TemServer.h"

#include <thread>

namespace vmic {

bool TemServer::start(const TemServerOptions& options) {
    limits_ = options.limits;
    const auto request = options.limits.request;
    const bool started =
        command_.start(
            options.address, options.commandPort, request,
            [this](platform::TcpSocket& c, platform::Deadline d) { serve(c, d, command_.port()); }) &&
        query_.start(options.address, options.queryPort, request,
                     [this](platform::TcpSocket& c, platform::Deadline d) { serve(c, d, query_.port()); }) &&
        state_.start(options.address, options.statePort, request,
                     [this](platform::TcpSocket& c, platform::Deadline d) { serveState(c, d); });
    // The && chain stops at the first port that fails, so all three are stopped and no port is
    // left listening on its own.
    if (!started) {
        command_.stop();
        query_.stop();
        state_.stop();
    }
    return started;
}

void TemServer::stop() {
    microscope_.faults().stop();
    command_.stop();
    query_.stop();
    state_.stop();
}

void TemServer::serve(platform::TcpSocket& connection, platform::Deadline deadline, uint16_t port) {
    Faults& faults = microscope_.faults();
    // A refused connection closes before anything is read, so it is never logged. A failing
    // command is logged but not handled, so the microscope's state stays unchanged.
    if (faults.takeRefusal()) return;
    TemMessageBytes bytes;
    if (!connection.receiveExactly(bytes.data(), bytes.size(), deadline)) return;
    const TemMessage request = DecodeTemMessage(bytes.data());
    microscope_.requests().add(port, request);
    if (faults.commandFails(request.command)) return;
    const TemMessage reply = microscope_.handle(request);
    // The delay comes after handle, so a set has already taken effect even when the client gives
    // up waiting.
    std::this_thread::sleep_for(faults.replyDelay());
    const TemMessageBytes answer = EncodeTemMessage(reply);
    // The reply gets its own deadline from limits_.reply rather than whatever is left of the
    // receive deadline.
    connection.sendAll(answer.data(), answer.size(), platform::DeadlineAfter(limits_.reply));
}

void TemServer::serveState(platform::TcpSocket& connection, platform::Deadline deadline) {
    TemMessageBytes bytes;
    if (!connection.receiveExactly(bytes.data(), bytes.size(), deadline)) return;
    const TemMessage request = DecodeTemMessage(bytes.data());
    // Any other command is dropped without a reply.
    if (!IsSimCommand(request.command)) return;
    const TemMessageBytes answer = EncodeTemMessage(microscope_.handle(request));
    connection.sendAll(answer.data(), answer.size(), platform::DeadlineAfter(limits_.reply));
}

}  // namespace vmic
