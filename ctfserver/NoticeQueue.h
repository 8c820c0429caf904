#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The notices waiting for their run, in arrival order, bounded per peer (the sender's address) so that a
// flooding peer cannot push out another's notice: a peer holds at most kMaxPerPeer notices, and when the
// whole queue is full a notice of a peer that holds fewer than the busiest one takes the place of that
// peer's newest. A notice identical to one still waiting (same path, same drift) is dropped.
class NoticeQueue {
public:
    struct Notice {
        std::string peer;
        std::string path;
        double drift = 0.0;
    };
    static constexpr size_t kMaxPerPeer = 2048;
    static constexpr size_t kMaxWaiting = 8192;

    enum class Verdict { Queued, Duplicate, PeerFull, Full };
    struct Pushed {
        Verdict verdict;
        // The busiest peer's notice that made room for this one.
        std::optional<Notice> displaced;
    };
    Pushed Push(Notice notice);
    std::optional<Notice> Pop();
    // Empties the queue: the notices in arrival order.
    std::vector<Notice> TakeAll();
    bool Empty() const { return waiting_.empty(); }
    size_t Size() const { return waiting_.size(); }

private:
    static std::string Key(const Notice& notice);
    void Forget(const Notice& notice);
    // The peer holding the most notices, and how many.
    std::pair<std::string, size_t> Busiest() const;

    std::deque<Notice> waiting_;
    std::unordered_map<std::string, size_t> perPeer_;
    std::unordered_set<std::string> keys_;
};
