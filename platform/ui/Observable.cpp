/*
 * Keeps watchers in a map keyed by tokens from a rising counter and calls them all, in token
 * order, under one mutex.
 */
#include "platform/ui/Observable.h"

namespace ui {

Observable::Token Observable::Watch(std::function<void()> onChange) {
    std::lock_guard lock(mutex_);
    watchers_.emplace(next_, std::move(onChange));
    return next_++;
}

void Observable::Unwatch(Token token) {
    std::lock_guard lock(mutex_);
    watchers_.erase(token);
}

void Observable::Notify() const {
    std::lock_guard lock(mutex_);
    // The lock stays held while each watcher runs, so an Unwatch on another thread waits until a
    // running Notify has finished.
    for (const auto& [token, watcher] : watchers_) watcher();
}

}  // namespace ui
