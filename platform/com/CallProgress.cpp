#include "platform/com/CallProgress.h"

#include <chrono>

#include "platform/com/Socket.h"

namespace com {
namespace {

thread_local int callConnection = -1;

constexpr std::chrono::milliseconds kTellEvery{250};

}  // namespace

CallOnThisThread::CallOnThisThread(int fd) : previous_(callConnection) {
    callConnection = fd;
}

CallOnThisThread::~CallOnThisThread() {
    callConnection = previous_;
}

KeepCallerWaiting::KeepCallerWaiting() {
    const int fd = callConnection;
    if (fd < 0) return;
    // The reply leaves only after this object is gone and the teller joined: the two never send at once.
    teller_ = std::thread([this, fd] {
        for (;;) {
            {
                std::unique_lock guard(lock_);
                if (stop_.wait_for(guard, kTellEvery, [this] { return stopping_; })) return;
            }
            if (sendMessage(fd, {}) != Transfer::done) return;  // an empty message: the call still runs
        }
    });
}

KeepCallerWaiting::~KeepCallerWaiting() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    stop_.notify_all();
    if (teller_.joinable()) teller_.join();
}

}  // namespace com
