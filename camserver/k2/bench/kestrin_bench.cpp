// KestrinGatanK2 with the camera plug-in in the camera host, from the camera client: a 4096 x 4096 float EM
// image from the request to the last byte in the client, beside a raw loopback copy of the same 64 MiB, and
// TV frames per second. The host runs its ramp pattern, so no rendering is measured.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "KestrinRig.h"
#include "platform/win/Socket.h"
#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"

namespace {

constexpr int kSide = 4096;
constexpr size_t kImageBytes = size_t{kSide} * kSide * 4;
constexpr size_t kChunk = 1048576;

uint16_t gEmPort = 0;
uint16_t gTvPort = 0;
uint16_t gRawPort = 0;

// Sends the 64 MiB of an image to every connection in 1 MiB writes.
void SendRaw(platform::TcpListener& listener) {
    std::vector<uint8_t> image(kImageBytes, 7);
    for (;;) {
        platform::TcpSocket connection = listener.accept();
        if (!connection.valid()) return;
        for (size_t offset = 0; offset < kImageBytes; offset += kChunk) {
            if (!connection.sendAll(image.data() + offset, kChunk)) break;
        }
    }
}

void BM_EmImageThroughKestrin(benchmark::State& state) {
    CCameraClient client;
    client.EmPort = gEmPort;
    client.SetEMRegion(10, 0, 0, kSide - 1, kSide - 1, 1, 1);
    if (!client.AcquireEM()) state.SkipWithError("the camera server did not answer");
    for (auto _ : state) {
        if (!client.AcquireEM()) state.SkipWithError("EM transfer failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_EmImageThroughKestrin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawLoopbackCopy(benchmark::State& state) {
    std::vector<uint8_t> target(kImageBytes);
    for (auto _ : state) {
        platform::TcpSocket socket = platform::TcpSocket::connect("127.0.0.1", gRawPort);
        if (!socket.receiveExactly(target.data(), target.size())) state.SkipWithError("raw copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_RawLoopbackCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole sensor at binning 4: 1024 x 1024 view frames reduced to the 512 x 512 reply.
void BM_TvFramesThroughKestrin(benchmark::State& state) {
    CCameraClient client;
    client.TvPort = gTvPort;
    client.SetTVRegion(10, 0, 0, kSide - 1, kSide - 1, 4, 4);
    if (!client.AcquireTV()) state.SkipWithError("the camera server did not answer");
    for (auto _ : state) {
        if (!client.AcquireTV()) state.SkipWithError("TV frame failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TvFramesThroughKestrin)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KestrinRig rig(ServerSettingsRecord{});
    if (!rig.Ready()) return 1;
    gEmPort = rig.EmPort();
    gTvPort = rig.TvPort();
    platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
    gRawPort = listener.port();
    std::thread raw([&listener] { SendRaw(listener); });
    CameraIP.Set("127.0.0.1");

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    listener.shutdown();
    raw.join();
    return 0;
}
