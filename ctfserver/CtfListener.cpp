/*
 * Implements CtfListener's single serving thread on poll. Start binds the socket, creates an
 * eventfd that Stop writes to wake poll, and starts Serve; Stop sets stopping_, wakes the thread
 * and joins it. Each pass of Serve ends connections past their deadline, polls the wake
 * descriptor, the listening socket when accepting is allowed, and every waiting connection, then
 * reads what arrived and accepts newcomers. Settle runs before and after each poll, drops ended
 * connections and hands on whole notices only from the front of the deque, which keeps acceptance
 * order.
 */
#include "ctfserver/CtfListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

#include "protocol/CtfFindMessage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Without descriptors for new connections, accepting pauses this long instead of spinning.
constexpr std::chrono::milliseconds kAcceptPause{100};

// A listening IPv4 socket on any local address, not blocking, with the port it got.
win::FileDescriptor ListenOn(uint16_t port, int backlog, uint16_t* bound) {
    // Non-blocking so accept4 returns EAGAIN once the backlog is empty instead of stalling the
    // thread.
    win::FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.Valid()) return {};
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof local;
    // SO_REUSEADDR lets a restarted server bind the port while old connections linger in
    // TIME_WAIT; getsockname reads back the port the system chose when port is 0.
    if (::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(socket.Get(), backlog) != 0 ||
        ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return {};
    }
    *bound = ntohs(local.sin_port);
    return socket;
}

// Milliseconds from now until `until` for poll, rounded up; -1 for no limit.
int PollTimeout(std::optional<Clock::time_point> until, Clock::time_point now) {
    if (!until) return -1;
    if (*until <= now) return 0;
    // Rounded up so poll does not wake a fraction of a millisecond early and spin; for example 2.3
    // ms left gives 3.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - now).count();
    // Capped at one minute so the count fits in poll's int timeout.
    return static_cast<int>(std::min<int64_t>(left, 60'000));
}

}  // namespace

// One accepted connection and the notice bytes it has sent so far; got counts them up to
// bytes.size().
struct CtfListener::Reading {
    Reading(win::FileDescriptor connected, std::string from, Clock::time_point until)
        : socket(std::move(connected)), peer(std::move(from)), deadline(until) {}
    win::FileDescriptor socket;
    std::string peer;  // the sender's address, dotted decimal
    Clock::time_point deadline;
    CtfFindMessage::Bytes bytes{};
    size_t got = 0;
    Progress progress = Progress::Waiting;
};

CtfListener::~CtfListener() {
    Stop();
}

std::optional<uint16_t> CtfListener::Start(uint16_t port, Notice notice, Status status) {
    // A second Start on a running listener fails rather than replacing its socket.
    if (started_) return std::nullopt;
    uint16_t bound = 0;
    listening_ = ListenOn(port, kBacklog, &bound);
    wake_ = win::FileDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!listening_.Valid() || !wake_.Valid()) return std::nullopt;
    notice_ = std::move(notice);
    status_ = std::move(status);
    if (!thread_.Start([this] { Serve(); })) return std::nullopt;
    // Set only once the thread runs, so Stop after a failed Start returns at once.
    started_ = true;
    return bound;
}

void CtfListener::Stop() {
    if (!started_) return;
    started_ = false;
    stopping_ = true;
    const uint64_t one = 1;
    // The eventfd write makes poll return at once even when it has no timeout.
    [[maybe_unused]] const ssize_t written = ::write(wake_.Get(), &one, sizeof one);
    thread_.Join();
    // Closed only after the join, so Serve's final AcceptWaiting can still take connections from
    // the backlog.
    listening_.Close();
}

void CtfListener::Serve() {
    // A deque keeps element addresses when connections are added at the back, so the pointers
    // gathered in waiting stay valid for the pass.
    std::deque<Reading> reading;  // in the order accepted
    std::vector<pollfd> polled;
    std::vector<Reading*> waiting;
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        // A connection past its deadline is dropped, however much it has sent.
        for (Reading& connection : reading) {
            if (connection.progress == Progress::Waiting && connection.deadline <= now) {
                connection.progress = Progress::Ended;
            }
        }
        Settle(reading);
        const bool room = reading.size() < kMaxReading;
        const bool acceptNow = room && acceptPausedUntil_ <= now;
        // A descriptor of -1 makes poll skip the listening entry while keeping it at index 1, so
        // connection entries always start at index 2.
        polled.assign({{wake_.Get(), POLLIN, 0}, {acceptNow ? listening_.Get() : -1, POLLIN, 0}});
        waiting.clear();
        std::optional<Clock::time_point> until;
        // When only the pause blocks accepting, poll must wake when the pause ends.
        if (room && !acceptNow) until = acceptPausedUntil_;
        for (Reading& connection : reading) {
            if (connection.progress != Progress::Waiting) continue;
            polled.push_back({connection.socket.Get(), POLLIN, 0});
            waiting.push_back(&connection);
            // The nearest deadline bounds the wait, so an expiry is seen on time at the top of the
            // next pass.
            until = std::min(until.value_or(connection.deadline), connection.deadline);
        }
        // EINTR falls through: the entries were built with revents 0, so nothing is read or
        // accepted and the loop runs again.
        if (::poll(polled.data(), polled.size(), PollTimeout(until, now)) < 0 && errno != EINTR) {
            acceptPausedUntil_ = Clock::now() + kAcceptPause;  // no memory for poll: try again later
            continue;
        }
        for (size_t i = 0; i < waiting.size(); ++i) {
            // Any revents, including hang-up or error, leads to a read, which reports Ended for a
            // closed or failed connection.
            if (polled[i + 2].revents != 0) waiting[i]->progress = ReadAvailable(*waiting[i]);
        }
        if (polled[1].revents != 0) AcceptWaiting(reading, kMaxReading);
        // Settling again hands on notices completed in this pass without waiting for the next
        // poll.
        Settle(reading);
    }
    // Closing: what has arrived whole is still handed on, on the connections read so far and on those
    // waiting for their accept; the rest is dropped.
    AcceptWaiting(reading, kMaxReading + static_cast<size_t>(kBacklog));
    for (Reading& connection : reading) {
        if (connection.progress == Progress::Waiting) connection.progress = ReadAvailable(connection);
        if (connection.progress == Progress::Waiting) connection.progress = Progress::Ended;
    }
    Settle(reading);
}

void CtfListener::AcceptWaiting(std::deque<Reading>& reading, size_t limit) {
    while (reading.size() < limit) {
        sockaddr_in remote{};
        socklen_t length = sizeof remote;
        win::FileDescriptor socket(::accept4(listening_.Get(), reinterpret_cast<sockaddr*>(&remote), &length,
                                             SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.Valid()) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // EAGAIN means the backlog is empty; other errors, such as running out of descriptors,
            // pause accepting for kAcceptPause.
            if (errno != EAGAIN && errno != EWOULDBLOCK) acceptPausedUntil_ = Clock::now() + kAcceptPause;
            return;
        }
        char peer[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &remote.sin_addr, peer, sizeof peer);
        // Each connection's deadline counts from its own accept.
        Reading& connection = reading.emplace_back(std::move(socket), peer, Clock::now() + deadline_);
        // Read at once, since data often arrives with the connection; while stopping, Serve's
        // final loop does the reading.
        if (!stopping_) connection.progress = ReadAvailable(connection);
    }
}

void CtfListener::Settle(std::deque<Reading>& reading) {
    // Ended connections are removed wherever they sit; while stopping no status line is given, as
    // Stop's contract says.
    std::erase_if(reading, [this](const Reading& connection) {
        if (connection.progress != Progress::Ended) return false;
        if (!stopping_) {
            status_("Dropped a notice of " + std::to_string(connection.got) + " bytes (a notice has " +
                    std::to_string(CtfFindMessage::kSize) + ")");
        }
        return true;
    });
    // Stops at the first connection not yet whole, so a later whole notice waits for it; this is
    // what keeps accept order.
    while (!reading.empty() && reading.front().progress == Progress::Whole) {
        const CtfFindMessage message = CtfFindMessage::Decode(reading.front().bytes.data());
        notice_(message.Path(), message.drift, std::move(reading.front().peer));
        reading.pop_front();  // closes the connection, after its notice was handed on
    }
}

CtfListener::Progress CtfListener::ReadAvailable(Reading& connection) {
    // Loops because recv may return fewer bytes than asked.
    while (connection.got < connection.bytes.size()) {
        const ssize_t got = ::recv(connection.socket.Get(), connection.bytes.data() + connection.got,
                                   connection.bytes.size() - connection.got, MSG_DONTWAIT);
        if (got > 0) {
            connection.got += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return Progress::Waiting;
        } else {
            // Zero bytes means the peer closed before the notice was whole; any other error also
            // ends the connection.
            return Progress::Ended;
        }
    }
    return Progress::Whole;
}
