/*
 * Keeps three structures in step: waiting_ holds notices in arrival order, perPeer_ counts each
 * peer's notices, and keys_ holds a path-and-drift key for each waiting notice. Push checks
 * duplicates and per-peer room before adding to all three. Pop and the eviction in Push undo that
 * through Forget, and TakeAll clears all three together.
 */
#include "ctfserver/NoticeQueue.h"

#include <cstring>

std::string NoticeQueue::Key(const Notice& notice) {
    // The path holds no NUL (it ends at the first one); the drift by its bits, so NaN equals itself.
    char drift[sizeof notice.drift];
    std::memcpy(drift, &notice.drift, sizeof drift);
    // The NUL separator ends the path, so a path cannot run into the drift's bytes and make two
    // different notices share a key.
    return notice.path + '\0' + std::string(drift, sizeof drift);
}

NoticeQueue::Pushed NoticeQueue::Push(Notice notice) {
    std::string key = Key(notice);
    if (keys_.count(key) != 0) return {Verdict::Duplicate, std::nullopt};
    // count is checked before at so a peer holding nothing is not added to the map with 0.
    const size_t held = perPeer_.count(notice.peer) != 0 ? perPeer_.at(notice.peer) : 0;
    if (held >= kMaxPerPeer) return {Verdict::PeerFull, std::nullopt};
    std::optional<Notice> displaced;
    if (waiting_.size() >= kMaxWaiting) {
        const auto [busiest, most] = Busiest();
        // Evicting only helps when the busiest peer would still hold more than this peer
        // afterwards; for example, busiest 5 and this peer 4 gives 5 <= 4 + 1, so Full.
        if (most <= held + 1) return {Verdict::Full, std::nullopt};
        // Searches from the back so the busiest peer's newest notice is the one displaced.
        for (auto it = waiting_.end(); it != waiting_.begin();) {
            if ((--it)->peer != busiest) continue;
            displaced = std::move(*it);
            waiting_.erase(it);
            Forget(*displaced);
            break;
        }
    }
    keys_.insert(std::move(key));
    ++perPeer_[notice.peer];
    waiting_.push_back(std::move(notice));
    return {Verdict::Queued, std::move(displaced)};
}

std::optional<NoticeQueue::Notice> NoticeQueue::Pop() {
    if (waiting_.empty()) return std::nullopt;
    Notice notice = std::move(waiting_.front());
    waiting_.pop_front();
    Forget(notice);
    return notice;
}

std::vector<NoticeQueue::Notice> NoticeQueue::TakeAll() {
    std::vector<Notice> all(std::make_move_iterator(waiting_.begin()),
                            std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    perPeer_.clear();
    keys_.clear();
    return all;
}

void NoticeQueue::Forget(const Notice& notice) {
    keys_.erase(Key(notice));
    // A peer's entry goes at zero, so Busiest and Push see only peers still holding notices.
    if (--perPeer_[notice.peer] == 0) perPeer_.erase(notice.peer);
}

std::pair<std::string, size_t> NoticeQueue::Busiest() const {
    std::pair<std::string, size_t> busiest{"", 0};
    for (const auto& [peer, held] : perPeer_) {
        if (held > busiest.second) busiest = {peer, held};
    }
    return busiest;
}
