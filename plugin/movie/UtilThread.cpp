/*
 * Runs the subclass's Run on a detached thread that co-owns the object through a shared_ptr, and
 * keeps the result in a separately shared Handle, so Wait and ExitCode read it under that Handle's
 * mutex. Start needs the object to already have a shared_ptr owner, since shared_from_this
 * requires one.
 */
#include "plugin/movie/UtilThread.h"

#include <chrono>

void Util_Thread::Start() {
    auto handle = std::make_shared<Handle>();
    thread = handle;
    // The lambda captures its own handle rather than reading this->thread, so a later Start that
    // replaces thread cannot lose this run's result.
    std::thread worker([self = shared_from_this(), handle]() mutable {
        const int code = self->Run();
        {
            std::lock_guard guard(handle->lock);
            handle->done = true;
            handle->exitCode = code;
        }
        handle->ended.notify_all();
        self.reset();  // the object may end here, on its own thread, after its last user let it go
    });
    threadId = worker.get_id();
    worker.detach();
}

bool Util_Thread::Wait(double seconds) {
    if (!thread) return true;
    std::unique_lock guard(thread->lock);
    if (seconds < 0) {
        thread->ended.wait(guard, [this] { return thread->done; });
        return true;
    }
    const auto limit = std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0));
    return thread->ended.wait_for(guard, limit, [this] { return thread->done; });
}

int Util_Thread::ExitCode() {
    if (!thread) return 0;
    std::lock_guard guard(thread->lock);
    return thread->exitCode;
}
