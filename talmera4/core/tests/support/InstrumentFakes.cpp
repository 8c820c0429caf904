#include "support/InstrumentFakes.h"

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
    listener_.shutdown();
    thread_.join();
}

uint16_t ClosedPort() {
    return platform::TcpListener::listen("127.0.0.1", 0).port();  // closed again at once
}

}  // namespace instrument_fakes
