// The notice listener on its own, with a short deadline: what it hands on and what it drops.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "ctfserver/CtfListener.h"
#include "platform/win/Socket.h"
#include "support/OrvaneTest.h"

namespace {

// The listener's notices and status lines, as they come from its thread.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> notices, statuses;

    bool WaitForStatus() {
        for (int i = 0; i < 6000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (!statuses.empty()) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// The peer has closed the connection (or reset it).
bool ClosedByPeer(const platform::TcpSocket& socket) {
    pollfd p{socket.fd(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte;
    return ::recv(socket.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

TEST(NoticeListener, ADrippingSenderIsCutOffAtTheDeadlineOfItsWholeNotice) {
    Heard heard;
    CtfListener listener(std::chrono::milliseconds(100));
    auto port = listener.Start(
        0,
        [&](std::string path, double) {
            std::lock_guard lock(heard.mutex);
            heard.notices.push_back(path);
        },
        [&](const std::string& text) {
            std::lock_guard lock(heard.mutex);
            heard.statuses.push_back(text);
        });
    ASSERT_TRUE(port);
    auto socket = platform::TcpSocket::connect("127.0.0.1", *port);
    ASSERT_TRUE(socket.valid());
    socket.setNoDelay();
    // One byte every 10 ms, each well inside the deadline on its own, but never the last byte: the notice
    // can only end by the listener giving up on it.
    const auto bytes = NoticeBytes("/data/drip.mrc");
    size_t sent = 0;
    while (sent + 1 < bytes.size() && !ClosedByPeer(socket)) {
        if (!socket.sendAll(bytes.data() + sent, 1)) break;
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(sent + 1, bytes.size()) << "the listener waited for every byte";
    ASSERT_TRUE(heard.WaitForStatus());
    listener.Stop();
    std::lock_guard lock(heard.mutex);
    EXPECT_TRUE(heard.notices.empty());
    ASSERT_EQ(heard.statuses.size(), 1u);
    EXPECT_EQ(heard.statuses[0].rfind("Dropped a notice of ", 0), 0u) << heard.statuses[0];
}

}  // namespace
