// KestrinGatanK2 with the camera plug-in in the camera host, from the camera client: a 4096 x 4096 float EM
// image from the request to the last byte in the client, beside a raw loopback copy of the same 64 MiB and
// the server's shape with nothing of its own inside, TV frames per second, and a TV frame and a 512 x 512
// image while 16 idle and 16 dribbling connections are open to the port. The host runs its ramp pattern, so
// no rendering is measured.

#include <benchmark/benchmark.h>

#include "KestrinRig.h"
#include "bench/support/AmongHeldConnections.h"
#include "bench/support/BareShapes.h"
#include "bench/support/EmImageThroughClient.h"
#include "bench/support/RawLoopback.h"
#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"

namespace {

constexpr int kSide = 4096;
constexpr size_t kImageBytes = size_t{kSide} * kSide * 4;

uint16_t gTvPort = 0;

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
    // The raw copy's sender is forked before any thread starts.
    const bench::RawLoopbackSender rawSender(kImageBytes);
    bench::RegisterRawLoopbackCeiling(rawSender);
    const bench::BareCopyThenSend bare(kSide);
    bench::RegisterEmImageThroughClient("BM_EmImageThroughBareCopyThenSend", bare.port(), kSide, 10);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KestrinRig rig(ServerSettingsRecord{});
    if (!rig.Ready()) return 1;
    bench::RegisterEmImageThroughClient("BM_EmImageThroughKestrin", rig.EmPort(), kSide, 10);
    gTvPort = rig.TvPort();
    bench::RegisterAmongHeldConnections("BM_TvFrameAmongHeldConnections", rig.TvPort(), true, 10);
    bench::RegisterAmongHeldConnections("BM_EmImageAmongHeldConnections", rig.EmPort(), false, 10);
    CameraIP.Set("127.0.0.1");

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
