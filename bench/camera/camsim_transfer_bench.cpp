// EM transfer through the camera client from a camera server in another process, against a raw copy of the
// same 64 MiB from another process (the ceiling of a transfer over loopback), and TV frames/s.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench/support/EmImageThroughClient.h"
#include "bench/support/ForkedServer.h"
#include "bench/support/RawLoopback.h"
#include "protocol/ServerAddresses.h"
#include "sim/camsim/VirtualInstrument.h"
#include "talmera4/core/CameraClient.h"

namespace {

constexpr int kSide = 4096;
constexpr size_t kImageBytes = size_t{kSide} * kSide * 4;

// The virtual microscope's camera server, rendering each EM command once and serving the same image again.
void ServeEm(const bench::ForkedServer::Report& report) {
    vmic::CameraServerOptions options;
    options.reuseEmImages = true;
    vmic::VirtualInstrument instrument(vmic::Config(), options);
    report(instrument.running() ? instrument.emPort() : 0);
    pause();
}

void BM_TvFrames(benchmark::State& state) {
    vmic::VirtualInstrument instrument;
    CameraIP.Set(instrument.address());
    CCameraClient client;
    client.TvPort = instrument.tvPort();
    client.SetTVRegion(50, 0, 0, 1023, 1023, 2, 2);
    for (auto _ : state) {
        if (!client.AcquireTV()) state.SkipWithError("TV frame failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_TvFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const bench::ForkedServer emServer(ServeEm);
    const bench::RawLoopbackSender rawSender(kImageBytes);
    bench::RegisterEmImageThroughClient("BM_ClientEmTransfer", emServer.port(), kSide, 500);
    bench::RegisterRawLoopbackCeiling(rawSender);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
