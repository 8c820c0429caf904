#pragma once

// A member of a server object that waits longer than its callers' deadlines (a movie's exposure, the wait
// for an earlier movie's writer) keeps its caller waiting: while a KeepCallerWaiting lives on the thread of
// a call from another process, the caller is told every quarter second that the call still runs, and each
// time its deadline starts afresh. A server that hangs tells nothing, so its call still fails at the
// deadline. Outside such a call it does nothing.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace com {

class KeepCallerWaiting {
public:
    KeepCallerWaiting();
    ~KeepCallerWaiting();
    KeepCallerWaiting(const KeepCallerWaiting&) = delete;
    KeepCallerWaiting& operator=(const KeepCallerWaiting&) = delete;

private:
    std::mutex lock_;
    std::condition_variable stop_;
    bool stopping_ = false;  // guarded by lock_
    std::thread teller_;
};

// The connection of the call from another process that runs on this thread while it lives (the server's
// own bookkeeping).
class CallOnThisThread {
public:
    explicit CallOnThisThread(int fd);
    ~CallOnThisThread();
    CallOnThisThread(const CallOnThisThread&) = delete;
    CallOnThisThread& operator=(const CallOnThisThread&) = delete;

private:
    int previous_;
};

}  // namespace com
