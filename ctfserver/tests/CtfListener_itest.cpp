// The notice listener on its own, with a short deadline: what it hands on and what it drops.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "ctfserver/CtfListener.h"
#include "ctfserver/Descriptor.h"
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

// A connection to the listener on 127.0.0.1 from another local address, another peer.
Descriptor ConnectFrom(const char* from, uint16_t port) {
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (!socket.valid() ||
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        return {};
    }
    return socket;
}

// A peer that opens more silent connections than the listener holds in all keeps only its share: the rest
// are closed at once with a line, and the notice of another peer is read and handed on while the flooder's
// share still waits for a deadline far away.
TEST(NoticeListener, AFloodingPeerHoldsOnlyItsShareAndNeverHoldsBackAnotherPeersNotice) {
    Heard heard;
    CtfListener listener(std::chrono::minutes(10));
    auto port = listener.Start(0, heard.Notice(), heard.Status());
    ASSERT_TRUE(port);
    constexpr size_t kFlood = CtfListener::kMaxReading + 8;
    std::vector<Descriptor> flood;
    for (size_t i = 0; i < kFlood; ++i) {
        flood.push_back(ConnectFrom("127.0.0.2", *port));
        ASSERT_TRUE(flood.back().valid()) << i;
    }
    const size_t refused = kFlood - CtfListener::kMaxReadingPerPeer;
    ASSERT_TRUE(heard.WaitFor(refused));
    ASSERT_TRUE(SendPieces(*port, NoticeBytes("/data/good.mrc"), {208}));
    ASSERT_TRUE(heard.WaitFor(refused + 1));
    {
        std::lock_guard lock(heard.mutex);
        ASSERT_EQ(heard.events.size(), refused + 1);
        for (size_t i = 0; i < refused; ++i)
            EXPECT_EQ(heard.events[i], "status Dropped a connection of 127.0.0.2: it holds " +
                                           std::to_string(CtfListener::kMaxReadingPerPeer) +
                                           " notices being read");
        EXPECT_EQ(heard.events.back(), "notice /data/good.mrc");
    }
    size_t closed = 0;
    for (const Descriptor& socket : flood) {
        pollfd p{socket.get(), POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0) ++closed;
    }
    EXPECT_EQ(closed, refused);
    listener.Stop();
}

}  // namespace
