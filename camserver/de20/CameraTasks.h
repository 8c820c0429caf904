#pragma once

#include <functional>

#include "platform/ui/Dispatcher.h"
#include "platform/win/Thread.h"

// The dialog's camera work (start-up, references, status controls, temperature) on a thread of its own, in
// the order it was asked for: a camera transaction may wait for a request's, and the user-interface thread
// must not.
class CameraTasks {
public:
    CameraTasks();
    ~CameraTasks() { Stop(); }
    CameraTasks(const CameraTasks&) = delete;
    CameraTasks& operator=(const CameraTasks&) = delete;

    void Post(std::function<void()> task);
    // Returns once the tasks posted before have run; false after Stop.
    bool Drain();
    // The task in progress ends, those still queued are dropped, and the thread is joined.
    void Stop();

private:
    ui::Dispatcher queue_;
    win::Thread thread_;
};
