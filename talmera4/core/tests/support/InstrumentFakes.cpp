/*
 * Runs a loopback server on a port the system picks, serving connections one at a time on its own
 * thread. Also builds a handler that answers a request with zero bytes sent 100 ms apart, until
 * done is set or a send fails.
 */
#include "support/InstrumentFakes.h"

#include <chrono>
#include <vector>

namespace instrument_fakes {

FakeServer::FakeServer(Handler handler)
    : listener_(platform::TcpListener::listen("127.0.0.1", 0)), handler_(std::move(handler)) {
    thread_ = std::thread([this] {
        for (;;) {
            platform::TcpSocket connection = listener_.accept();
            if (!connection.valid()) return;
            handler_(connection);
        }
    });
}

FakeServer::~FakeServer() {
    // The loop ends only on an invalid connection, so the listener is shut down before the join.
    listener_.shutdown();
    thread_.join();
}

FakeServer::Handler DrippingServer(size_t requestBytes, size_t replyBytes, const std::atomic<bool>& done) {
    return [requestBytes, replyBytes, &done](platform::TcpSocket& connection) {
        std::vector<uint8_t> request(requestBytes);
        if (!connection.receiveExactly(request.data(), request.size())) return;
        const uint8_t byte = 0;
        for (size_t i = 0; i < replyBytes && !done && connection.sendAll(&byte, 1); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
}

}  // namespace instrument_fakes
