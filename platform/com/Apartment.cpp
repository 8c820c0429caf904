/*
 * Keeps each thread's COM initialisation state and, for a single-threaded apartment, a queue
 * through which other threads run calls on the apartment's thread. CoInitializeEx counts nested
 * initialisations and makes the CallQueue on the first. CoUninitialize ends revoked classes and
 * closes the queue on the last. CallQueue::run blocks its caller until pump, on the apartment's
 * thread, has run the task, or until close drops it.
 */
#include "platform/com/Apartment.h"

#include <chrono>

#include "platform/com/ClassTable.h"
#include "platform/com/Runtime.h"

namespace com {

namespace {

struct ThreadApartment {
    int initCount = 0;
    bool singleThreaded = false;
    std::shared_ptr<CallQueue> queue;
};

thread_local ThreadApartment apartment;

}  // namespace

bool CallQueue::run(std::function<void()> task) {
    auto pending = std::make_shared<Pending>();
    pending->task = std::move(task);
    std::unique_lock guard(lock_);
    if (closed_) return false;
    pending_.push_back(pending);
    changed_.notify_all();
    // The shared Pending outlives close clearing the deque, so this predicate can still read it.
    changed_.wait(guard, [&] { return pending->finished || closed_; });
    return pending->finished;
}

int CallQueue::pump(std::uint32_t timeoutMs) {
    std::unique_lock guard(lock_);
    // Returns at once when calls already wait; after the timeout or a close it runs whatever is
    // queued, possibly nothing.
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                      [&] { return !pending_.empty() || closed_; });
    int ran = 0;
    while (!pending_.empty()) {
        auto next = pending_.front();
        pending_.pop_front();
        // The lock is released while the task runs so other threads can queue calls or close
        // meanwhile.
        guard.unlock();
        next->task();
        guard.lock();
        next->finished = true;
        ++ran;
        changed_.notify_all();
    }
    return ran;
}

void CallQueue::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    pending_.clear();
    changed_.notify_all();
}

bool threadInitialized() {
    return apartment.initCount > 0;
}

std::shared_ptr<CallQueue> threadCallQueue() {
    return apartment.queue;
}

int pumpApartmentCalls(std::uint32_t timeoutMs) {
    return apartment.queue ? apartment.queue->pump(timeoutMs) : 0;
}

}  // namespace com

HRESULT CoInitializeEx(void*, DWORD coInit) {
    auto& a = com::apartment;
    const bool singleThreaded = (coInit & COINIT_APARTMENTTHREADED) != 0;
    if (a.initCount > 0) {
        // A nested initialisation must ask for the same model: apartment-threaded, then
        // multithreaded, fails and leaves the count unchanged.
        if (a.singleThreaded != singleThreaded) return RPC_E_CHANGED_MODE;
        ++a.initCount;
        return S_FALSE;
    }
    a.initCount = 1;
    a.singleThreaded = singleThreaded;
    if (singleThreaded) a.queue = std::make_shared<com::CallQueue>();
    return S_OK;
}

HRESULT CoInitialize(void* reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    auto& a = com::apartment;
    // At count zero this does nothing; only the call that brings the count to zero tears down.
    if (a.initCount == 0 || --a.initCount > 0) return;
    // Revoked classes end before the queue closes, as ending them pumps this queue.
    com::endRevokedClasses();
    if (a.queue) a.queue->close();
    a.queue.reset();
    a.singleThreaded = false;
}
