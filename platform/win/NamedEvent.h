#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/SharedMemoryFile.h"

namespace win {

struct NamedEventState;

// A named event shared between processes of the same IPC namespace: manual reset (stays set
// until reset) or auto reset (one wait consumes it). The event lives while any process holds it
// open (a process lets go of its events when it ends, also of those it keeps for its whole life); a
// process that dies while holding its lock does not leave it locked. It is made with mode 0600, and one
// that exists is opened only when it is this user's (or root's) and closed to others.
class NamedEvent {
public:
    enum class Reset { Manual, Auto };
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

    // Creates the event, or opens it when the name exists (then `reset` and `initiallySet` are
    // ignored and `existed` is set). Null on failure; an event that is not ours is refused, with the reason
    // in `refusal`.
    static std::unique_ptr<NamedEvent> create(std::string_view name, Reset reset, bool initiallySet,
                                              bool* existed = nullptr, std::string* refusal = nullptr);
    // Opens an existing event; null when there is none or it is refused.
    static std::unique_ptr<NamedEvent> open(std::string_view name, std::string* refusal = nullptr);

    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;

    void set();
    void reset();
    // True when the event was (or became) set within the time; an auto-reset event is reset again.
    bool wait(std::uint32_t timeoutMs);
    // How often the event has been set since it was created, by any process.
    std::uint64_t setCount() const;

    // Lets go of this process's holding of the event once (at its destruction or at the end of the process).
    void letGo();

private:
    NamedEvent(SharedMemoryFile file, std::string path);
    NamedEventState& state() const;

    SharedMemoryFile file_;
    std::string path_;
    bool held_ = true;  // guarded by the lock of the process's events
};

}  // namespace win
