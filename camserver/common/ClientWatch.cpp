/*
 * Decides whether a request's client still waits for its reply. The deadline is fixed at
 * construction as arrival plus the exposure plus a margin, measured on the given clock or the
 * steady clock. HasGone checks the socket for a hang-up without blocking, then checks the
 * deadline, and records the first reason found.
 */
#include "camserver/common/ClientWatch.h"

#include <poll.h>

#include <algorithm>

ClientWatch::SteadyClock SteadyClockOr(ClientWatch::SteadyClock clock) {
    if (clock) return clock;
    return [] { return std::chrono::steady_clock::now(); };
}

ClientWatch::ClientWatch(const platform::TcpSocket& connection, std::chrono::steady_clock::time_point arrived,
                         int32_t exposureMs, std::chrono::milliseconds margin, SteadyClock clock)
    : connection_(connection),
      clock_(SteadyClockOr(std::move(clock))),
      deadline_(arrived + std::chrono::milliseconds(std::max(0, exposureMs)) + margin) {}

bool ClientWatch::HasGone() {
    // The peer's end of the connection shows at once, whether the process is running or not.
    pollfd peer{connection_.fd(), POLLRDHUP, 0};
    // A timeout of 0 makes poll return at once. A poll error also counts as the client having
    // closed.
    if (::poll(&peer, 1, 0) < 0 || (peer.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) {
        why_ = "closed its connection";
    } else if (clock_() > deadline_) {
        why_ = "gave up waiting";
    }
    // why_ is never cleared, so once HasGone returns true it keeps returning true.
    return !why_.empty();
}
