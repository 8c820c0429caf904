/*
 * Runs a body on a std::thread and sets a manual-reset event when the body returns, so Wait works
 * without joining. Identifiers come from one process-wide counter that starts at 1.
 */
#include "platform/win/Thread.h"

#include <atomic>
#include <system_error>

namespace win {

namespace {
std::atomic<uint32_t> nextThreadId{1};
}

Thread::~Thread() {
    Join();
}

bool Thread::Start(std::function<void()> body) {
    Join();
    finished_.Reset();
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            body();
            finished_.Set();
        });
    } catch (const std::system_error&) {
        // Set again so that Wait does not block forever on a thread that never started.
        finished_.Set();
        return false;
    }
    id_ = nextThreadId.fetch_add(1);
    return true;
}

bool Thread::Wait(uint32_t ms) {
    return finished_.Wait(ms);
}

void Thread::Join() {
    if (!thread_.joinable()) return;
    // A thread cannot join itself; it ends on its own right after.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Reached when the body itself starts or destroys its own handle; joining here would fail.
        thread_.detach();
    } else {
        thread_.join();
    }
}

}  // namespace win
