/*
 * Keeps a bounded deque of received TEM and camera requests, each stamped with steady-clock time
 * and guarded by one mutex. Both add overloads go through append. The readers return copies, so
 * callers hold no lock while they inspect the entries.
 */
#include "sim/vmic/RequestLog.h"

namespace vmic {

void RequestLog::add(uint16_t port, const TemMessage& message) {
    append({port, std::chrono::steady_clock::now(), message});
}

void RequestLog::add(uint16_t port, const CameraCommand& command) {
    append({port, std::chrono::steady_clock::now(), command});
}

void RequestLog::append(LoggedRequest entry) {
    std::lock_guard lock(mutex_);
    // At capacity the oldest entry is dropped first, so the size never exceeds kCapacity.
    if (entries_.size() == kCapacity) entries_.pop_front();
    entries_.push_back(std::move(entry));
}

std::vector<LoggedRequest> RequestLog::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::vector<TemMessage> RequestLog::temRequests(int32_t command) const {
    std::lock_guard lock(mutex_);
    std::vector<TemMessage> found;
    for (const LoggedRequest& entry : entries_) {
        // Camera commands are skipped.
        const auto* message = std::get_if<TemMessage>(&entry.request);
        if (message != nullptr && message->command == command) found.push_back(*message);
    }
    return found;
}

void RequestLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace vmic
