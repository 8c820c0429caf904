#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "platform/win/Socket.h"

// Scripted servers on ephemeral loopback ports for the instrument clients' tests.
namespace instrument_fakes {

// Serves each connection with the handler, one after another, until destroyed.
class FakeServer {
public:
    using Handler = std::function<void(platform::TcpSocket&)>;
    explicit FakeServer(Handler handler);
    ~FakeServer();
    uint16_t port() const { return listener_.port(); }

private:
    platform::TcpListener listener_;
    Handler handler_;
    std::thread thread_;
};

// Reads a request of `requestBytes`, then sends a reply of `replyBytes` (zeros) one byte every 100 ms, each
// well within any per-read time-out, until the reply is out or `done` is set.
FakeServer::Handler DrippingServer(size_t requestBytes, size_t replyBytes, const std::atomic<bool>& done);

// An EM camera that serves the given images in turn, in the acknowledged chunks of the camera protocol; an
// empty image in the list closes that request's connection without an answer.
class ScriptedEmCamera {
public:
    explicit ScriptedEmCamera(std::vector<std::vector<float>> images);
    uint16_t port() const { return server_.port(); }
    int served() const { return next_; }

private:
    void Serve(platform::TcpSocket& connection);
    std::vector<std::vector<float>> images_;
    std::atomic<int> next_{0};
    FakeServer server_;  // last: its thread stops before the images go
};

}  // namespace instrument_fakes
