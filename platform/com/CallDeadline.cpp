/*
 * Keeps each thread's call timeout and a process-wide closing limit that shortens every deadline
 * once limitCalls runs. CallTimeout swaps the thread's limit for its lifetime. limitCalls records
 * the limit and its start, then writes an eventfd so polls already waiting wake and take their
 * deadline again through callDeadline.
 */
#include "platform/com/CallDeadline.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace com {

namespace {

thread_local std::chrono::milliseconds threadTimeout = kDefaultCallTimeout;
std::atomic<bool> closing{false};
std::atomic<long long> closingLimit{0}, closingSince{0};  // milliseconds

int limitDescriptor() {
    static const int fd = eventfd(0, EFD_CLOEXEC);  // stays readable once written: nothing reads it
    return fd;
}

}  // namespace

CallTimeout::CallTimeout(std::chrono::milliseconds limit) : previous_(threadTimeout) {
    threadTimeout = limit;
}

CallTimeout::~CallTimeout() {
    threadTimeout = previous_;
}

std::chrono::milliseconds callTimeout() {
    return threadTimeout;
}

void limitCalls(std::chrono::milliseconds limit) {
    using namespace std::chrono;
    closingLimit = limit.count();
    closingSince = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    closing = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(limitDescriptor(), &one, sizeof one);
}

std::chrono::steady_clock::time_point callDeadline(std::chrono::steady_clock::time_point start,
                                                   std::chrono::steady_clock::time_point own) {
    using namespace std::chrono;
    if (!closing) return own;
    const steady_clock::time_point since{milliseconds(closingSince.load())};
    // Example: a 2000 ms limit set at 10 s ends a call started at 5 s by 12 s and one started at
    // 15 s by 17 s, unless its own deadline is earlier.
    return std::min(own, std::max(start, since) + milliseconds(closingLimit.load()));
}

int callLimitDescriptor() {
    // Once closing, the eventfd would stay readable and wake every poll at once, so -1 is
    // returned.
    return closing ? -1 : limitDescriptor();
}

}  // namespace com
