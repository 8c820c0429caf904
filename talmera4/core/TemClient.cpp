/*
 * Sends each TEM message over its own short-lived TCP connection, commands and queries on separate
 * ports. Each port's requests are serialized by its own mutex, and that port's failed flag records
 * whether its latest request succeeded.
 */
#include "talmera4/core/TemClient.h"

#include "platform/win/Socket.h"
#include "protocol/ServerAddresses.h"

bool CTemClient::SendCommand(TemMessage& message) {
    return Request(message, CommandPort, CommandLock, CommandFailed);
}

bool CTemClient::SendQuery(TemMessage& message) {
    return Request(message, QueryPort, QueryLock, QueryFailed);
}

bool CTemClient::Request(TemMessage& message, int port, std::mutex& lock, std::atomic<uint8_t>& failed) {
    std::lock_guard guard(lock);
    message.reserved48 = 0;
    // Once the in-flight set is shut down, no connection is attempted and the default socket
    // starts the request as failed.
    platform::TcpSocket socket = inFlight_.IsShutDown()
                                     ? platform::TcpSocket()
                                     : platform::TcpSocket::connect(TemIP.Get(), static_cast<uint16_t>(port));
    platform::SocketsInFlight::Guard inFlight(inFlight_, socket);
    bool ok = socket.valid();
    const TemMessageBytes request = EncodeTemMessage(message);
    ok = socket.sendAll(request.data(), request.size()) && ok;
    TemMessageBytes reply;
    const size_t received =
        ok ? socket.receiveAll(reply.data(), reply.size(), platform::DeadlineAfter(ReceiveTimeout)) : 0;
    ok = received == reply.size() && ok;
    // The reply is decoded only when all of its fixed size arrived. After a short or missing
    // reply, message still holds the request as sent, with reserved48 cleared.
    if (received == reply.size()) message = DecodeTemMessage(reply.data());
    // A failed close also fails the request, even after a full reply was decoded.
    ok = inFlight.Close() && ok;
    failed = ok ? 0 : 1;
    return ok;
}
