#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <utility>

namespace vmic {

// The last few things rendered, by what they were rendered from, so that a state seen again (a live view
// of a microscope that stands still, a stage moved back) costs no second rendering. Safe for several
// threads; a value is made outside the lock, so two threads may make the same one at once.
template <typename Key, typename Value>
class RenderCache {
public:
    explicit RenderCache(size_t capacity) : capacity_(capacity) {}

    template <typename Make>
    std::shared_ptr<const Value> get(const Key& key, Make make) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->first == key) {
                    entries_.splice(entries_.begin(), entries_, it);
                    return it->second;
                }
            }
        }
        auto value = std::make_shared<const Value>(make());
        std::lock_guard lock(mutex_);
        entries_.emplace_front(key, value);
        if (entries_.size() > capacity_) entries_.pop_back();
        return value;
    }

private:
    const size_t capacity_;
    std::mutex mutex_;
    std::list<std::pair<Key, std::shared_ptr<const Value>>> entries_;
};

}  // namespace vmic
