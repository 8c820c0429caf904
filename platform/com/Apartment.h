#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace com {

// The calls waiting for one single-threaded apartment's thread.
class CallQueue {
public:
    // Runs `task` on the apartment's thread and waits until it has run; false when the apartment
    // ended before it ran.
    bool run(std::function<void()> task);
    int pump(std::uint32_t timeoutMs);
    void close();

private:
    struct Pending {
        std::function<void()> task;
        bool finished = false;
    };
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Pending>> pending_;
    bool closed_ = false;
};

bool threadInitialized();
// The call queue of this thread's single-threaded apartment, or null.
std::shared_ptr<CallQueue> threadCallQueue();

}  // namespace com
