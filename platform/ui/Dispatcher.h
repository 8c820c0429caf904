#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace ui {

// The user-interface thread as a queue of work. Windowed, the toolkit's main loop runs the queue
// (SetWakeup asks it to); headless, a thread of its own runs it (Run); tests call RunPending.
class Dispatcher {
public:
    // Queues work for the user-interface thread and returns at once.
    void Post(std::function<void()> work);
    // Runs work on the user-interface thread and returns when it is done (at once when called
    // there). False when the dispatcher stopped before the work ran.
    bool Send(std::function<void()> work);

    void BindToCurrentThread();
    bool IsUiThread() const;
    // Called after each Post or Send from any thread; windowed programs wake their loop with it.
    // It must not call back into the dispatcher. After SetWakeup returns, an earlier wakeup is
    // no longer running.
    void SetWakeup(std::function<void()> wakeup);

    // Runs the work queued when it is called on the calling thread, which should be the bound one;
    // work posted meanwhile waits for the next call. Returns the count.
    size_t RunPending();

    // Windowed: lets the toolkit handle the events that keep its windows drawn, leaving a person's input for
    // later. Installed and removed on the user-interface thread.
    void SetEventPump(std::function<void()> pump);
    // One slice of a wait on the user-interface thread: the queued work (RunPending), then, there and with a
    // pump installed, the toolkit's own events. Returns the count of work run.
    size_t Serve();
    // Binds the calling thread and runs work until Stop.
    void Run();
    // Ends Run; work queued or posted later is dropped and waiting Sends return false.
    void Stop();

private:
    struct Item;
    void Enqueue(std::shared_ptr<Item> item);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Item>> queue_;
    std::mutex wakeupMutex_;
    std::function<void()> wakeup_;
    std::function<void()> pump_;  // under mutex_
    std::thread::id uiThread_;
    bool stopped_ = false;
};

}  // namespace ui
