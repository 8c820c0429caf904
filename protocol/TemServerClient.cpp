/*
 * Sends one TemMessage per connection to the TEM server and overwrites it with the 56-byte reply.
 * Command and Query differ only in port, lock and failure flag, and both go through Request.
 * Request holds that port's lock for the whole exchange, so two requests on one port never
 * overlap. It registers the socket with inFlight_ so that Shutdown can break it, and waits at most
 * ReceiveTimeout for the whole reply.
 */
#include "protocol/TemServerClient.h"

#include "platform/win/Socket.h"
#include "protocol/ServerAddresses.h"

InstrumentReply TemServerClient::Command(TemMessage& message) {
    return Request(message, CommandPort, CommandLock, CommandFailed);
}

InstrumentReply TemServerClient::Query(TemMessage& message) {
    return Request(message, QueryPort, QueryLock, QueryFailed);
}

InstrumentReply TemServerClient::Request(TemMessage& message, int port, std::mutex& lock,
                                         std::atomic<uint8_t>& failed) {
    std::lock_guard guard(lock);
    // Always sent as 0, whatever the caller or an earlier reply left there.
    message.reserved48 = 0;
    // After shutdown no connection is made; the empty socket goes through the same steps and fails
    // them.
    platform::TcpSocket socket = inFlight_.IsShutDown()
                                     ? platform::TcpSocket()
                                     : platform::TcpSocket::connect(TemIP.Get(), static_cast<uint16_t>(port));
    platform::SocketsInFlight::Guard inFlight(inFlight_, socket);
    bool ok = socket.valid();
    const TemMessageBytes request = EncodeTemMessage(message);
    ok = socket.sendAll(request.data(), request.size()) && ok;
    TemMessageBytes reply;
    const platform::Deadline deadline = platform::DeadlineAfter(ReceiveTimeout);
    // Nothing is read once connecting or sending has failed.
    const size_t received = ok ? socket.receiveAll(reply.data(), reply.size(), deadline) : 0;
    const bool stalled = ok && received < reply.size() && std::chrono::steady_clock::now() >= deadline;
    ok = received == reply.size() && ok;
    // Only a complete reply overwrites the message; a partial one leaves the request as it was.
    if (received == reply.size()) message = DecodeTemMessage(reply.data());
    ok = inFlight.Close() && ok;
    // The port's flag is set to 1 for every outcome but Answered and back to 0 on success.
    failed = ok ? 0 : 1;
    if (ok) return InstrumentReply::Answered;
    // Checked only after a failure, so a reply that arrived whole stays Answered even if Shutdown
    // came during it.
    if (inFlight_.IsShutDown()) return InstrumentReply::Cut;
    return stalled ? InstrumentReply::Stalled : InstrumentReply::Failed;
}
