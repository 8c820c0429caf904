/*
 * Registers a benchmark that takes whole EM images through CCameraClient from a camera server on
 * loopback, with the port and region set on the client. One acquisition before the loop keeps any
 * first-image work outside the timing. Each timed iteration is one AcquireEM, and a failure marks
 * the run as an error.
 */
#include "EmImageThroughClient.h"

#include <benchmark/benchmark.h>

#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"

namespace bench {
namespace {

void TakeImages(benchmark::State& state, uint16_t port, int side, int exposureMs) {
    CameraIP.Set("127.0.0.1");
    CCameraClient client;
    client.EmPort = port;
    // The region spans pixels 0 through side - 1 on both axes, so side 512 requests a 512 x 512
    // image.
    client.SetEMRegion(exposureMs, 0, 0, side - 1, side - 1, 1, 1);
    if (!client.AcquireEM()) state.SkipWithError("the camera server did not answer");
    for (auto _ : state) {
        if (!client.AcquireEM()) state.SkipWithError("EM transfer failed");
    }
    // Each image is side * side floats of 4 bytes: 1048576 bytes for side 512.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * side * side * 4);
}

}  // namespace

void RegisterEmImageThroughClient(const char* name, uint16_t port, int side, int exposureMs) {
    benchmark::RegisterBenchmark(name, TakeImages, port, side, exposureMs)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace bench
