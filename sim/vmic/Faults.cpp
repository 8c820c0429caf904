/*
 * Keeps fault settings under one mutex: the test side writes them and the server side reads them.
 * The stall flags and stop share one condition variable, and every change that can end a wait
 * notifies after the lock is released. stopped_ is never reset, so after stop() every stall wait
 * returns false at once.
 */
#include "sim/vmic/Faults.h"

namespace vmic {

void Faults::refuseConnections(int n) {
    std::lock_guard lock(mutex_);
    refusals_ = n;
}

void Faults::delayReplies(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

void Faults::cutEmReplyAfter(int64_t bytes) {
    std::lock_guard lock(mutex_);
    cutBytes_ = bytes;
}

// Takes the flag by reference, so TV and EM stalls share one path.
void Faults::setStall(bool& flag, bool stall) {
    {
        std::lock_guard lock(mutex_);
        flag = stall;
    }
    changed_.notify_all();
}

void Faults::stallTvReplies(bool stall) {
    setStall(stallTv_, stall);
}

void Faults::stallEmReplies(bool stall) {
    setStall(stallEm_, stall);
}

void Faults::failCommand(int32_t command) {
    std::lock_guard lock(mutex_);
    failing_.insert(command);
}

// stopped_ is left alone, so a stopped server stays stopped.
void Faults::clear() {
    {
        std::lock_guard lock(mutex_);
        refusals_ = 0;
        delay_ = std::chrono::milliseconds{0};
        cutBytes_ = -1;
        stallTv_ = false;
        stallEm_ = false;
        failing_.clear();
    }
    changed_.notify_all();
}

// Each refusal is used up once: after refuseConnections(3) this returns true three times, then
// false.
bool Faults::takeRefusal() {
    std::lock_guard lock(mutex_);
    if (refusals_ <= 0) return false;
    --refusals_;
    return true;
}

std::chrono::milliseconds Faults::replyDelay() const {
    std::lock_guard lock(mutex_);
    return delay_;
}

int64_t Faults::emCutBytes() const {
    std::lock_guard lock(mutex_);
    return cutBytes_;
}

bool Faults::commandFails(int32_t command) const {
    std::lock_guard lock(mutex_);
    return failing_.count(command) > 0;
}

bool Faults::waitWhile(const bool& stalled) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock, so a release that comes before the wait begins, or
    // a spurious wakeup, is handled.
    changed_.wait(lock, [&] { return !stalled || stopped_; });
    return !stopped_;
}

bool Faults::waitWhileTvStalled() {
    return waitWhile(stallTv_);
}

bool Faults::waitWhileEmStalled() {
    return waitWhile(stallEm_);
}

void Faults::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

}  // namespace vmic
