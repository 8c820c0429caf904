/*
 * Registers a benchmark that times one well-formed camera request while 32 other connections hold
 * the server's port. Sixteen of them only connect; the other sixteen have sent half of an encoded
 * command. Before each request a fresh set is opened outside the timing, and it is dropped
 * afterwards, also untimed.
 */
#include "AmongHeldConnections.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/win/Socket.h"
#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"

namespace bench {
namespace {

constexpr int kIdle = 16;
constexpr int kDribbling = 16;

// The idle and the dribbling connections to the port.
std::vector<platform::TcpSocket> HoldConnections(uint16_t port) {
    std::vector<platform::TcpSocket> held;
    const CameraCommandBytes command = EncodeCameraCommand(MakeCameraCommand(10, 0, 0, 511, 511, 1, 1));
    for (int i = 0; i < kIdle + kDribbling; ++i) {
        held.push_back(platform::TcpSocket::connect("127.0.0.1", port));
        // Only half the command bytes are sent, so the server is left holding an incomplete
        // command on each of these connections.
        if (i >= kIdle) held.back().sendAll(command.data(), command.size() / 2);
    }
    return held;
}

void GoodRequests(benchmark::State& state, uint16_t port, bool tv, int exposureMs) {
    CameraIP.Set("127.0.0.1");
    CCameraClient client;
    (tv ? client.TvPort : client.EmPort) = port;
    client.SetEMRegion(exposureMs, 0, 0, 511, 511, 1, 1);
    client.SetTVRegion(exposureMs, 0, 0, 1023, 1023, 2, 2);
    const auto request = [&] { return tv ? client.AcquireTV() : client.AcquireEM(); };
    // The first request is untimed and checks that the server answers before any connections are
    // held.
    if (!request()) state.SkipWithError("the camera server did not answer");
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<platform::TcpSocket> held = HoldConnections(port);
        state.ResumeTiming();
        if (!request()) state.SkipWithError("the good request failed");
        state.PauseTiming();
        held.clear();
        state.ResumeTiming();
    }
}

}  // namespace

void RegisterAmongHeldConnections(const char* name, uint16_t port, bool tv, int exposureMs) {
    benchmark::RegisterBenchmark(name, GoodRequests, port, tv, exposureMs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace bench
