#include "ctfserver/CtfListener.h"

#include "talmera4/core/CtfFindMessage.h"

CtfListener::~CtfListener() {
    Stop();
}

std::optional<uint16_t> CtfListener::Start(uint16_t port, Notice notice, Status status) {
    listener_ = platform::TcpListener::listen("0.0.0.0", port, 5);
    if (!listener_.valid()) return std::nullopt;
    notice_ = std::move(notice);
    status_ = std::move(status);
    if (!thread_.Start([this] { Serve(); })) return std::nullopt;
    return listener_.port();
}

void CtfListener::Stop() {
    stopping_ = true;
    stopped_.Set();
    listener_.shutdown();
    thread_.Join();
}

void CtfListener::Serve() {
    while (!stopping_) {
        platform::TcpSocket connection = listener_.accept();
        if (!connection.valid()) {
            // Out of descriptors or a transient error: wait a little instead of spinning.
            stopped_.Wait(100);
            continue;
        }
        CtfFindMessage::Bytes bytes{};
        connection.setReceiveTimeout(kReceiveTimeout);
        const size_t got = connection.receiveAll(bytes.data(), bytes.size());
        connection.close();
        if (got < bytes.size()) {
            if (!stopping_) {
                status_("Dropped a notice of " + std::to_string(got) + " bytes (a notice has " +
                        std::to_string(bytes.size()) + ")");
            }
            continue;
        }
        const CtfFindMessage message = CtfFindMessage::Decode(bytes.data());
        notice_(message.Path(), message.drift);
    }
}
