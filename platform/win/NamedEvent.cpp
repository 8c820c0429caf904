/*
 * Keeps one event's state in a named shared-memory file as a NamedEventState, guarded by a
 * process-shared robust mutex and condition variable that set, reset, setCount and wait all lock.
 * create either initialises a fresh file or joins an existing one, and open only joins, so holders
 * counts the NamedEvent objects across processes. Each object is entered in a per-process map, so
 * an exit handler can let go of the ones still alive. The last holder to let go marks the state
 * removed and unlinks the path, and create retries past a removed state that is still linked.
 */
#include "platform/win/NamedEvent.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <utility>

#include "platform/win/SharedMemoryName.h"

namespace win {

// The layout every process maps at the start of the file; every field but magic is changed only
// while mutex is held.
struct NamedEventState {
    std::uint32_t magic;
    std::uint32_t manualReset;
    std::uint32_t signalled;
    std::uint32_t removed;  // the last holder closed it; a late opener must make a new one
    // Starts at 1 for the creator; join adds one, and letGo takes one away.
    std::uint64_t holders;
    // Counts every set since the state was made; reset leaves it as it is.
    std::uint64_t sets;
    pthread_mutex_t mutex;
    pthread_cond_t changed;
};

namespace {

constexpr std::uint32_t kMagic = 0x54344556;  // "T4EV"

// Locks the robust mutex, taking it over when its holder died.
void lock(NamedEventState& s) {
    // EOWNERDEAD means the lock was taken, but its holder died holding it; marking it consistent
    // keeps it usable for later lockers.
    if (pthread_mutex_lock(&s.mutex) == EOWNERDEAD) pthread_mutex_consistent(&s.mutex);
}

void unlock(NamedEventState& s) {
    pthread_mutex_unlock(&s.mutex);
}

// Runs only on a file that createOrOpen has just made; the value-initialising placement new zeroes
// removed and sets, and holders = 1 already counts the creator, so create does not call join for
// it.
void initialise(void* memory, bool manual, bool set) {
    auto* s = new (memory) NamedEventState{};
    s->magic = kMagic;
    s->manualReset = manual ? 1 : 0;
    s->signalled = set ? 1 : 0;
    s->holders = 1;
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->mutex, &ma);
    pthread_mutexattr_destroy(&ma);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    // The condition uses the monotonic clock, the same clock wait builds its deadline from, so
    // changes to the wall clock do not stretch or cut a timeout.
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&s->changed, &ca);
    pthread_condattr_destroy(&ca);
}

bool wellFormed(const SharedMemoryFile& file) {
    return file.size() >= sizeof(NamedEventState) &&
           static_cast<const NamedEventState*>(file.data())->magic == kMagic;
}

// Joins an opened event as one more holder, unless its last holder already removed it.
bool join(SharedMemoryFile& file) {
    if (!wellFormed(file)) return false;
    auto& s = *static_cast<NamedEventState*>(file.data());
    lock(s);
    // removed is checked under the lock, so an event whose holders reached zero is never revived
    // even while its name is still linked.
    const bool alive = s.removed == 0;
    if (alive) ++s.holders;
    unlock(s);
    return alive;
}

// The events this process holds, so that it lets go of them when it ends.
struct HeldEvents {
    std::mutex lock;
    std::map<NamedEvent*, pid_t> events;  // with the process that opened each: a forked child holds none
};

HeldEvents& heldEvents() {
    static auto* held = new HeldEvents;  // outlives every static NamedEvent
    return *held;
}

// Runs at exit; the pid check skips entries inherited by a forked child, so the child's exit does
// not take away the parent's holdings.
void LetGoOfHeldEvents() {
    auto& held = heldEvents();
    std::lock_guard guard(held.lock);
    for (const auto& [event, pid] : held.events) {
        if (pid == getpid()) event->letGo();
    }
}

}  // namespace

NamedEvent::NamedEvent(SharedMemoryFile file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {
    auto& held = heldEvents();
    std::lock_guard guard(held.lock);
    // Registered only once per process, by the first event constructed; the static's
    // initialisation happens only once even under concurrent construction.
    static const bool atExit = std::atexit(LetGoOfHeldEvents) == 0;
    (void)atExit;
    held.events[this] = getpid();
}

NamedEventState& NamedEvent::state() const {
    return *static_cast<NamedEventState*>(file_.data());
}

// The entry is erased and let go under the same lock LetGoOfHeldEvents takes, so the exit handler
// never reaches a destroyed event.
NamedEvent::~NamedEvent() {
    auto& held = heldEvents();
    std::lock_guard guard(held.lock);
    held.events.erase(this);
    letGo();
}

void NamedEvent::letGo() {
    // The exchange makes the release happen at most once, whether the destructor or the exit
    // handler comes first.
    if (!std::exchange(held_, false)) return;
    auto& s = state();
    lock(s);
    // Zero holders: removed makes a late join fail, and unlinking the path lets the next create
    // make a fresh file.
    if (--s.holders == 0) {
        s.removed = 1;
        unlink(path_.c_str());
    }
    unlock(s);
}

std::unique_ptr<NamedEvent> NamedEvent::create(std::string_view name, Reset reset, bool initiallySet,
                                               bool* existed, std::string* refusal) {
    const auto path = sharedObjectPath("event", name);
    if (!path) return nullptr;
    // A removed event may still be linked for a moment; a few tries get past it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        SharedMemoryFile file;
        const auto outcome = SharedMemoryFile::createOrOpen(
            *path, sizeof(NamedEventState),
            [&](void* memory) { initialise(memory, reset == Reset::Manual, initiallySet); }, file, refusal);
        if (outcome == SharedMemoryFile::Outcome::Failed || outcome == SharedMemoryFile::Outcome::Refused)
            return nullptr;
        // Created already counts this holder; Opened joins, and a failed join means the event was
        // removed but is still linked.
        if (outcome == SharedMemoryFile::Outcome::Created || join(file)) {
            if (existed) *existed = outcome == SharedMemoryFile::Outcome::Opened;
            return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(file), *path));
        }
        // A malformed file will not change by waiting; otherwise it sleeps 1 ms and tries again,
        // giving up with null after 100 attempts (about 0.1 s).
        if (!wellFormed(file)) return nullptr;
        usleep(1000);
    }
    return nullptr;
}

std::unique_ptr<NamedEvent> NamedEvent::open(std::string_view name, std::string* refusal) {
    const auto path = sharedObjectPath("event", name);
    SharedMemoryFile file;
    if (!path || !SharedMemoryFile::open(*path, file, refusal) || !join(file)) return nullptr;
    return std::unique_ptr<NamedEvent>(new NamedEvent(std::move(file), *path));
}

void NamedEvent::set() {
    auto& s = state();
    lock(s);
    s.signalled = 1;
    ++s.sets;
    // A manual-reset event stays set, so every waiter is woken; an auto-reset one is consumed by
    // one wait, so only one waiter is woken.
    if (s.manualReset) {
        pthread_cond_broadcast(&s.changed);
    } else {
        pthread_cond_signal(&s.changed);
    }
    unlock(s);
}

void NamedEvent::reset() {
    auto& s = state();
    lock(s);
    s.signalled = 0;
    unlock(s);
}

std::uint64_t NamedEvent::setCount() const {
    auto& s = state();
    lock(s);
    const auto sets = s.sets;
    unlock(s);
    return sets;
}

bool NamedEvent::wait(std::uint32_t timeoutMs) {
    auto& s = state();
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Example: now 5 s 800000000 ns and timeoutMs 1500 give 6 s 1300000000 ns, normalised below to
    // 7 s 300000000 ns.
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    lock(s);
    // It loops because a wake-up can be spurious, or another waiter can consume an auto-reset
    // event first; with timeoutMs 0 a set event is taken at once, and an unset one times out
    // almost at once.
    while (s.signalled == 0) {
        const int result = timeoutMs == kInfinite ? pthread_cond_wait(&s.changed, &s.mutex)
                                                  : pthread_cond_timedwait(&s.changed, &s.mutex, &deadline);
        // The wait re-acquires the mutex, which may have been left by a dead holder.
        if (result == EOWNERDEAD) pthread_mutex_consistent(&s.mutex);
        if (result == ETIMEDOUT) break;
    }
    // Read again after a timeout, so a set that lands just as the deadline passes still counts.
    const bool signalled = s.signalled != 0;
    // This waiter consumes the auto-reset signal.
    if (signalled && s.manualReset == 0) s.signalled = 0;
    unlock(s);
    return signalled;
}

}  // namespace win
