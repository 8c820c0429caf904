#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// A thread that runs the virtual Run of its object. The thread shares the ownership of the object, so
// an object that started a thread is made with std::make_shared and lives until the thread has ended,
// whoever else lets it go.
class Util_Thread : public std::enable_shared_from_this<Util_Thread> {
public:
    virtual ~Util_Thread() = default;
    // The thread's work; its result is the thread's exit code.
    virtual int Run() = 0;

    // Starts a new thread on Run; the handle of an earlier one is let go.
    void Start();
    // True when no thread was started or the last one ended within `seconds` (negative: no limit).
    bool Wait(double seconds);
    // The exit code of the last thread once it ended.
    int ExitCode();

private:
    struct Handle {
        std::mutex lock;
        std::condition_variable ended;
        bool done = false;
        int exitCode = 0;
    };
    std::shared_ptr<Handle> thread;
    std::thread::id threadId;
};
