/*
 * Measures the raw loopback ceiling. A forked sender writes a fixed byte image to each connection
 * in 1 MiB writes, and the benchmark connects anew for each copy and receives the whole image into
 * one buffer. An optional SO_RCVLOWAT setting makes each receive wait for whole chunks. Two
 * registrations cover both wake-up modes.
 */
#include "RawLoopback.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "platform/win/Socket.h"

namespace bench {
namespace {

// One mebibyte, used both as the sender's write size and as the whole-chunks low-water mark.
constexpr size_t kChunk = 1048576;

void SendToEveryConnection(size_t bytes, const ForkedServer::Report& report) {
    platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
    report(listener.valid() ? listener.port() : 0);
    const std::vector<uint8_t> image(bytes, 7);
    for (;;) {
        platform::TcpSocket connection = listener.accept();
        if (!connection.valid()) return;
        // For 2621440 bytes the writes are 1048576, 1048576 and 524288. A failed send drops this
        // connection and goes on to accept the next.
        for (size_t offset = 0; offset < bytes; offset += kChunk) {
            if (!connection.sendAll(image.data() + offset, std::min(kChunk, bytes - offset))) break;
        }
    }
}

void ReceiveWhole(benchmark::State& state, uint16_t port, size_t bytes, WakeUps wakeUps) {
    // A low-water mark of 1 gives the kernel's default wake-ups.
    const int lowWater = wakeUps == WakeUps::WholeChunks ? static_cast<int>(kChunk) : 1;
    std::vector<uint8_t> target(bytes);
    const auto copy = [&] {
        platform::TcpSocket socket = platform::TcpSocket::connect("127.0.0.1", port);
        // The result of setsockopt is not checked; if it fails, the receive simply wakes as by
        // default.
        setsockopt(socket.fd(), SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
        return socket.receiveExactly(target.data(), target.size());
    };
    // One copy before the timing, as the image benchmarks take one image first: a fresh buffer's first
    // touch of each page costs more than the copy itself on some machines, and no run may pay for it.
    if (!copy()) state.SkipWithError("raw copy failed");
    for (auto _ : state) {
        if (!copy()) state.SkipWithError("raw copy failed");
    }
    // The product is taken in the iteration count's type before the cast: 10 iterations of 1048576
    // bytes report 10485760 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

}  // namespace

RawLoopbackSender::RawLoopbackSender(size_t bytes)
    : bytes_(bytes),
      server_([bytes](const ForkedServer::Report& report) { SendToEveryConnection(bytes, report); }) {}

benchmark::internal::Benchmark* RegisterRawLoopbackCopy(const RawLoopbackSender& sender, WakeUps wakeUps) {
    const char* name = wakeUps == WakeUps::Any ? "BM_RawLoopbackCopy" : "BM_RawLoopbackCopyWholeChunks";
    return benchmark::RegisterBenchmark(name, ReceiveWhole, sender.port(), sender.bytes(), wakeUps)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void RegisterRawLoopbackCeiling(const RawLoopbackSender& sender) {
    RegisterRawLoopbackCopy(sender, WakeUps::Any);
    RegisterRawLoopbackCopy(sender, WakeUps::WholeChunks);
}

}  // namespace bench
