/*
 * Queues work as shared Items whose ran and done flags are guarded by mutex_ and signalled through
 * changed_. Post drops its handle, while Send keeps one and waits for done. Stop marks whatever is
 * left as done without running it.
 */
#include "platform/ui/Dispatcher.h"

#include <cstdio>
#include <exception>

namespace ui {

struct Dispatcher::Item {
    std::function<void()> work;
    bool done = false;
    bool ran = false;
};

void Dispatcher::Enqueue(std::shared_ptr<Item> item) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) {
            // The item is marked done but not ran, so a Send after Stop returns false at once.
            item->done = true;
            return;
        }
        queue_.push_back(std::move(item));
    }
    changed_.notify_all();
    // The wakeup runs under wakeupMutex_, which is why SetWakeup waits for a running wakeup. It
    // also means a wakeup that Posted would lock wakeupMutex_ again.
    std::lock_guard lock(wakeupMutex_);
    if (wakeup_) wakeup_();
}

void Dispatcher::Post(std::function<void()> work) {
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    Enqueue(std::move(item));
}

bool Dispatcher::Send(std::function<void()> work) {
    if (IsUiThread()) {
        // Runs inline, because queuing it would make the user-interface thread wait for work only
        // it can run.
        work();
        return true;
    }
    auto item = std::make_shared<Item>();
    item->work = std::move(work);
    Enqueue(item);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return item->done; });
    return item->ran;
}

void Dispatcher::BindToCurrentThread() {
    std::lock_guard lock(mutex_);
    uiThread_ = std::this_thread::get_id();
}

bool Dispatcher::IsUiThread() const {
    std::lock_guard lock(mutex_);
    return uiThread_ == std::this_thread::get_id();
}

void Dispatcher::SetWakeup(std::function<void()> wakeup) {
    std::lock_guard lock(wakeupMutex_);
    wakeup_ = std::move(wakeup);
}

size_t Dispatcher::RunPending() {
    // Work that this work posts waits for the next call (its Post woke the loop again), so a chain of
    // work that posts its successor gives the window's own events their turn between links.
    size_t waiting;
    {
        std::lock_guard lock(mutex_);
        // Only this many items run. The lock is dropped around each one so the work can Post.
        waiting = queue_.size();
    }
    size_t count = 0;
    for (; count < waiting;) {
        std::shared_ptr<Item> item;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) return count;
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            item->work();
        } catch (const std::exception& error) {
            // A std::exception is logged and the item still counts as ran, so a waiting Send
            // returns true.
            std::fprintf(stderr, "user-interface work failed: %s\n", error.what());
        }
        {
            std::lock_guard lock(mutex_);
            item->ran = true;
            item->done = true;
        }
        changed_.notify_all();
        ++count;
    }
    return count;
}

void Dispatcher::SetEventPump(std::function<void()> pump) {
    std::lock_guard lock(mutex_);
    pump_ = std::move(pump);
}

size_t Dispatcher::Serve() {
    const size_t count = RunPending();
    std::function<void()> pump;
    {
        std::lock_guard lock(mutex_);
        // The pump runs only on the bound thread, and outside the lock.
        if (uiThread_ == std::this_thread::get_id()) pump = pump_;
    }
    if (pump) pump();
    return count;
}

void Dispatcher::Run() {
    BindToCurrentThread();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
            if (stopped_) return;
        }
        RunPending();
    }
}

void Dispatcher::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        // Waiting Sends wake and return false, since ran stays false.
        for (auto& item : queue_) item->done = true;
        queue_.clear();
    }
    changed_.notify_all();
}

}  // namespace ui
