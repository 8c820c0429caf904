#include "camserver/common/ClientWatch.h"

#include <poll.h>

#include <algorithm>

namespace {

std::chrono::steady_clock::time_point SteadyNow() {
    return std::chrono::steady_clock::now();
}

}  // namespace

ClientWatch::ClientWatch(const platform::TcpSocket& connection, int32_t exposureMs,
                         std::chrono::milliseconds margin, SteadyClock clock)
    : connection_(connection), clock_(clock ? std::move(clock) : SteadyClock(SteadyNow)) {
    deadline_ = clock_() + std::chrono::milliseconds(std::max(0, exposureMs)) + margin;
}

std::string ClientWatch::Gone() const {
    // The peer's end of the connection shows at once, whether the process is running or not.
    pollfd peer{connection_.fd(), POLLRDHUP, 0};
    if (::poll(&peer, 1, 0) < 0 || (peer.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0)
        return "closed its connection";
    if (clock_() > deadline_) return "gave up waiting";
    return "";
}

bool ClientWatch::DropIfGone(ServerLog& log, const std::string& peer) const {
    const std::string why = Gone();
    if (why.empty()) return false;
    log.AddRow(peer, "Dropped", "The client has gone (" + why + "): nothing is acquired");
    return true;
}
