#pragma once

#include <functional>
#include <map>
#include <mutex>

namespace ui {

// Lets views learn that a model changed. Watchers run on the thread that made the change, after
// the model released its own lock; they must not block: a view only schedules a redraw on its
// own loop, so a worker never waits for the user-interface thread.
class Observable {
public:
    using Token = int;
    Token Watch(std::function<void()> onChange);
    // After Unwatch returns the watcher is not running and will not be called again.
    void Unwatch(Token token);

protected:
    void Notify() const;

private:
    mutable std::mutex mutex_;
    std::map<Token, std::function<void()>> watchers_;
    Token next_ = 1;
};

}  // namespace ui
