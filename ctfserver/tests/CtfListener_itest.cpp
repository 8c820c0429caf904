// The notice listener on its own, with a short deadline: what it hands on and what it drops.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "ctfserver/CtfListener.h"
#include "platform/win/Socket.h"
#include "testsupport/OrvaneTest.h"
#include "testsupport/WaitUntil.h"

namespace {

// The listener's notices and status lines in the order they came from its thread.
struct Heard {
    std::mutex mutex;
    std::vector<std::string> events;

    CtfListener::Notice Notice() {
        return [this](std::string path, double, std::string) {
            std::lock_guard lock(mutex);
            events.push_back("notice " + path);
        };
    }
    CtfListener::Status Status() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            events.push_back("status " + text);
        };
    }
    bool WaitFor(size_t count) {
        return WaitUntil([&] {
            std::lock_guard lock(mutex);
            return events.size() >= count;
        });
    }
};

// The peer has closed the connection (or reset it).
bool ClosedByPeer(const platform::TcpSocket& socket) {
    pollfd p{socket.fd(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char byte;
    return ::recv(socket.fd(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

// A sender dripping one byte every 10 ms, each well inside the deadline on its own, holds a whole notice
// sent after it only until the deadline of its own whole notice.
TEST(NoticeListener, ADrippingSenderHoldsTheNoticesAfterItOnlyUntilItsDeadline) {
    Heard heard;
    CtfListener listener(std::chrono::milliseconds(100));
    auto port = listener.Start(0, heard.Notice(), heard.Status());
    ASSERT_TRUE(port);
    auto dripping = platform::TcpSocket::connect("127.0.0.1", *port);
    ASSERT_TRUE(dripping.valid());
    dripping.setNoDelay();
    const auto bytes = NoticeBytes("/data/drip.mrc");
    ASSERT_TRUE(dripping.sendAll(bytes.data(), 1));
    ASSERT_TRUE(SendPieces(*port, NoticeBytes("/data/good.mrc"), {208}));
    // Never the last byte: the dripping notice can only end by the listener giving up on it.
    size_t sent = 1;
    while (sent + 1 < bytes.size() && !ClosedByPeer(dripping)) {
        if (!dripping.sendAll(bytes.data() + sent, 1)) break;
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(sent + 1, bytes.size()) << "the listener waited for every byte";
    ASSERT_TRUE(heard.WaitFor(2));
    listener.Stop();
    std::lock_guard lock(heard.mutex);
    ASSERT_EQ(heard.events.size(), 2u);
    EXPECT_EQ(heard.events[0].rfind("status Dropped a notice of ", 0), 0u) << heard.events[0];
    EXPECT_EQ(heard.events[1], "notice /data/good.mrc");
}

// A sender that connects and says nothing holds the notices after it until its deadline, and a notice
// cut short is dropped when its connection closes; the whole notices then follow in their order.
TEST(NoticeListener, SilentAndShortSendersAreDroppedAndTheWholeNoticesFollowInOrder) {
    Heard heard;
    CtfListener listener(std::chrono::milliseconds(100));
    auto port = listener.Start(0, heard.Notice(), heard.Status());
    ASSERT_TRUE(port);
    auto silent = platform::TcpSocket::connect("127.0.0.1", *port);
    ASSERT_TRUE(silent.valid());
    ASSERT_TRUE(SendPieces(*port, NoticeBytes("/data/short.mrc"), {20}));
    ASSERT_TRUE(SendPieces(*port, NoticeBytes("/data/first.mrc"), {208}));
    ASSERT_TRUE(SendPieces(*port, NoticeBytes("/data/second.mrc"), {100, 108}));
    ASSERT_TRUE(heard.WaitFor(4));
    listener.Stop();
    std::lock_guard lock(heard.mutex);
    ASSERT_EQ(heard.events.size(), 4u);
    // The two drops in either order (the short one ends when its connection closes), the notices after them.
    std::vector<std::string> drops(heard.events.begin(), heard.events.begin() + 2);
    std::sort(drops.begin(), drops.end());
    EXPECT_EQ(drops, (std::vector<std::string>{"status Dropped a notice of 0 bytes (a notice has 208)",
                                               "status Dropped a notice of 20 bytes (a notice has 208)"}));
    EXPECT_EQ(heard.events[2], "notice /data/first.mrc");
    EXPECT_EQ(heard.events[3], "notice /data/second.mrc");
}

}  // namespace
