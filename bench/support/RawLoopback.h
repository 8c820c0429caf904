#pragma once

// The ceiling of an image transfer between two processes over loopback: a raw copy of the same bytes, sent
// by another process in 1 MiB writes and received whole into one buffer that was filled once before the
// timing, with no protocol around them.

#include <cstddef>
#include <cstdint>

#include "ForkedServer.h"

namespace benchmark::internal {
class Benchmark;
}

namespace bench {

// Another process that sends `bytes` bytes to every connection and closes it. Made before any thread.
class RawLoopbackSender {
public:
    explicit RawLoopbackSender(size_t bytes);

    uint16_t port() const { return server_.port(); }
    size_t bytes() const { return bytes_; }

private:
    size_t bytes_;
    ForkedServer server_;
};

// How the receiver wakes: for whatever has arrived (the kernel's default), or only for whole mebibytes (a
// receive low-water mark, which spares the receiver most wake-ups and the lock traffic with a sender that
// runs ahead of it).
enum class WakeUps { Any, WholeChunks };

// Registers the copy as "BM_RawLoopbackCopy" (WakeUps::Any) or "BM_RawLoopbackCopyWholeChunks", in
// milliseconds of real time, with the bytes per second.
benchmark::internal::Benchmark* RegisterRawLoopbackCopy(const RawLoopbackSender& sender,
                                                        WakeUps wakeUps = WakeUps::Any);

// Registers both copies: the ceiling every image transfer is judged against is the faster of the two
// (figures.py, Runs.raw_ceiling_ms).
void RegisterRawLoopbackCeiling(const RawLoopbackSender& sender);

}  // namespace bench
