#pragma once

#include <mutex>

namespace win {

// A Win32 critical section: a lock the owning thread may enter again.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    bool TryEnter() { return mutex_.try_lock(); }

    // Holds the section for the lifetime of a scope.
    class Lock {
    public:
        explicit Lock(CriticalSection& section) : section_(section) { section_.Enter(); }
        ~Lock() { section_.Leave(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        CriticalSection& section_;
    };

private:
    std::recursive_mutex mutex_;
};

}  // namespace win
