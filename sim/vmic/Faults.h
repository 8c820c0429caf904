#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace vmic {

// Faults a server injects on request of a test; all off by default.
class Faults {
public:
    // The next n connections are closed at once without reading or answering.
    void refuseConnections(int n);
    // Every reply waits this long first.
    void delayReplies(std::chrono::milliseconds delay);
    // EM replies are cut after this many image bytes, -1 for never.
    void cutEmReplyAfter(int64_t bytes);
    // TV requests get no reply until stalls are released (or the server stops).
    void stallTvReplies(bool stall);
    // EM requests likewise: the exposure seems to last until the stall is released.
    void stallEmReplies(bool stall);
    // TEM requests with this code are answered by closing the connection.
    void failCommand(int32_t command);
    void clear();

    // Server side.
    bool takeRefusal();
    std::chrono::milliseconds replyDelay() const;
    int64_t emCutBytes() const;
    bool commandFails(int32_t command) const;
    // Waits while TV replies are stalled; false when the stall lasted until release by stop().
    bool waitWhileTvStalled();
    bool waitWhileEmStalled();
    // Releases every waiting stall for good (server shutting down).
    void stop();

private:
    void setStall(bool& flag, bool stall);
    bool waitWhile(const bool& stalled);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int refusals_ = 0;
    std::chrono::milliseconds delay_{0};
    int64_t cutBytes_ = -1;
    bool stallTv_ = false;
    bool stallEm_ = false;
    bool stopped_ = false;
    std::set<int32_t> failing_;
};

}  // namespace vmic
