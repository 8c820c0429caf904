#pragma once

// How long a call to an object of another process may wait for its server. A call past its deadline
// fails with RPC_E_TIMEOUT and its proxy is disconnected, so a host that hangs fails the caller as a dead
// one does instead of holding it for ever.

#include <chrono>

namespace com {

// The deadline of a call made without a CallTimeout: ample for every ordinary member, including an image
// made at the request.
inline constexpr std::chrono::milliseconds kDefaultCallTimeout{60000};

// Gives the calls this thread makes while the object lives another limit, for a caller that knows its
// call takes longer (a long exposure, a stack) or must give up sooner.
class CallTimeout {
public:
    explicit CallTimeout(std::chrono::milliseconds limit);
    ~CallTimeout();
    CallTimeout(const CallTimeout&) = delete;
    CallTimeout& operator=(const CallTimeout&) = delete;

private:
    std::chrono::milliseconds previous_;
};

// The limit of the next call of this thread.
std::chrono::milliseconds callTimeout();

// For a program that is closing: from now on no call waits more than `limit` for its server, counted from
// now for the calls waiting now and from their start for those made later, so a host that does not answer
// cannot hold the program while one that answers still finishes its work.
void limitCalls(std::chrono::milliseconds limit);

// The end of the wait of a call that started at `start` and may last until `own`.
std::chrono::steady_clock::time_point callDeadline(std::chrono::steady_clock::time_point start,
                                                   std::chrono::steady_clock::time_point own);
// A descriptor that becomes readable once limitCalls was called, for poll; -1 when the limit holds already.
int callLimitDescriptor();

}  // namespace com
