/*
 * Runs fake TCP servers on loopback ports for tests. FakeServer accepts connections on a thread
 * and hands each one in turn to a handler. DrippingServer builds a handler that sends its reply
 * slowly. ScriptedEmCamera uses a FakeServer whose handler answers each command with the next
 * image, sent in acknowledged chunks.
 */
#include "testsupport/InstrumentFakes.h"

#include <chrono>
#include <vector>

#include "protocol/CameraCommand.h"

namespace instrument_fakes {

FakeServer::FakeServer(Handler handler)
    : listener_(platform::TcpListener::listen("127.0.0.1", 0)), handler_(std::move(handler)) {
    thread_ = std::thread([this] {
        for (;;) {
            platform::TcpSocket connection = listener_.accept();
            // An invalid socket comes back once the destructor has shut the listener down, and
            // that ends the thread.
            if (!connection.valid()) return;
            handler_(connection);
        }
    });
}

FakeServer::~FakeServer() {
    // The shutdown has to come before join, or the thread would stay blocked in accept.
    listener_.shutdown();
    thread_.join();
}

FakeServer::Handler DrippingServer(size_t requestBytes, size_t replyBytes, const std::atomic<bool>& done) {
    // done is captured by reference, so it must outlive every connection the handler serves.
    return [requestBytes, replyBytes, &done](platform::TcpSocket& connection) {
        std::vector<uint8_t> request(requestBytes);
        if (!connection.receiveExactly(request.data(), request.size())) return;
        const uint8_t byte = 0;
        // The loop ends once replyBytes bytes are out, done is set or a send fails; for example, 5
        // bytes take about 500 ms.
        for (size_t i = 0; i < replyBytes && !done && connection.sendAll(&byte, 1); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
}

ScriptedEmCamera::ScriptedEmCamera(std::vector<std::vector<float>> images)
    : images_(std::move(images)), server_([this](platform::TcpSocket& c) { Serve(c); }) {}

void ScriptedEmCamera::Serve(platform::TcpSocket& connection) {
    CameraCommandBytes command;
    if (!connection.receiveExactly(command.data(), command.size())) return;
    // The counter wraps through the list, so with two images the third request gets the first one
    // again.
    const std::vector<float>& image = images_[next_++ % images_.size()];
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
    const auto total = static_cast<int64_t>(image.size() * sizeof(float));
    // Each chunk waits for a 4-byte acknowledgement before the next is sent, and the
    // acknowledgement's content is not checked.
    for (int64_t k = 0; EmChunkLength(total, k) > 0; ++k) {
        uint8_t ack[4];
        if (!connection.sendAll(bytes + k * int64_t{kEmChunkBytes}, EmChunkLength(total, k)) ||
            !connection.receiveExactly(ack, sizeof ack)) {
            return;
        }
    }
}

}  // namespace instrument_fakes
