#include "platform/shell/StopSignals.h"

#include <pthread.h>

namespace shell {

StopSignals::StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
}

void StopSignals::Wait() const {
    int signal = 0;
    sigwait(&set_, &signal);
}

SignalThread::SignalThread(const StopSignals& signals, std::function<void()> close)
    : thread_([this, &signals, close = std::move(close)] {
          signals.Wait();
          if (!ending_) close();
      }) {}

SignalThread::~SignalThread() {
    ending_ = true;
    // The thread waits for the signals only: one sent to it alone ends its wait.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

}  // namespace shell
