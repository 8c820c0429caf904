// The camera plug-in in the camera host, from a client process: a 4096 x 4096 float image through
// K2Camera and the shared image memory, from the call to the last byte in the client, beside its
// baselines (one memcpy of the same bytes, one call's round trip), and view frames through GrabView. The
// host runs its ramp pattern, so no rendering is measured.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/Programs.h"
#include "platform/com/Com.h"
#include "platform/win/SharedMemory.h"
#include "plugin/interfaces/IK2Camera.h"
#include "plugin/interfaces/SharedImageHeader.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PrivateComEnvironment.h"

namespace {

constexpr LONG kSide = 4096;
constexpr std::size_t kImageBytes = std::size_t{kSide} * kSide * 4;

struct Host {
    std::unique_ptr<win::SharedMemory> memory;
    std::unique_ptr<ChildProcess> process;
    IK2Camera* k2 = nullptr;
    std::vector<std::uint8_t> client = std::vector<std::uint8_t>(kImageBytes, 1);
};
Host* host = nullptr;

void ImageThroughK2Camera(benchmark::State& state) {
    host->k2->SetReadRect(0, kSide, 0, kSide);
    host->k2->SetBinning(1, 1);
    // The host keeps only the frame it made last, and the view frames replace it: one untimed call
    // first, so the figure is the plug-in's transfer and not the host's making of the image.
    LONG warm = 0;
    if (host->k2->AcquireImage(0.1f, &warm) != S_OK || warm != 1) state.SkipWithError("no image");
    for (auto _ : state) {
        LONG success = 0;
        if (host->k2->AcquireImage(0.1f, &success) != S_OK || success != 1) state.SkipWithError("no image");
        std::memcpy(host->client.data(), host->memory->data() + kSharedImageDataOffset, kImageBytes);
        benchmark::DoNotOptimize(host->client.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(ImageThroughK2Camera)->UseRealTime()->Unit(benchmark::kMillisecond);

void OneMemcpyOfTheImage(benchmark::State& state) {
    std::vector<std::uint8_t> source(kImageBytes, 2);
    for (auto _ : state) {
        std::memcpy(host->client.data(), source.data(), kImageBytes);
        benchmark::DoNotOptimize(host->client.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(OneMemcpyOfTheImage)->UseRealTime()->Unit(benchmark::kMillisecond);

void CallRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        if (host->k2->SetBinning(1, 1) != S_OK) state.SkipWithError("call failed");
    }
}
BENCHMARK(CallRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

// View frames of the whole sensor at binning 4 (1024 x 1024), as the camera server's live view asks.
void ViewFramesThroughGrabView(benchmark::State& state) {
    host->k2->SetReadRect(0, kSide, 0, kSide);
    host->k2->SetBinning(4, 4);
    LONG success = 0;
    if (host->k2->StartView(0.01f, &success) != S_OK || success != 1) state.SkipWithError("no view");
    const SAFEARRAYBOUND bounds[] = {{1024, 0}, {1024, 0}};
    com::Variant frame;
    frame->vt = VT_ARRAY | VT_R4;
    frame->parray = SafeArrayCreate(VT_R4, 2, bounds);
    for (auto _ : state) {
        if (host->k2->GrabView(frame.get()) != S_OK) state.SkipWithError("no frame");
    }
    host->k2->StopView();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ViewFramesThroughGrabView)->UseRealTime()->Unit(benchmark::kMillisecond);

bool StartHost() {
    UsePrivateComEnvironment("marlccdbench");
    ChildProcess registration({bench::BuiltProgram("plugin/regsvr/marlccd-regsvr"),
                               bench::BuiltProgram("plugin/marlccd/libMarlCCD.so")});
    if (registration.readLine().value_or("").find("succeeded") == std::string::npos) return false;
    host = new Host;
    host->memory = win::SharedMemory::create(kSharedImageMemoryName, kImageBytes + kSharedImageDataOffset);
    host->process = std::make_unique<ChildProcess>(
        std::vector<std::string>{bench::BuiltProgram("sim/dmhost/dmhost"), "--plugin",
                                 bench::BuiltProgram("plugin/marlccd/libMarlCCD.so"), "--sensor",
                                 "4096x4096"},
        ChildOptions::Server());
    if (!host->memory || host->process->readLine() != "ready") return false;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CLSID clsid{};
    return SUCCEEDED(CLSIDFromProgID(kProgIdK2Camera, &clsid)) &&
           SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IK2Camera,
                                      reinterpret_cast<void**>(&host->k2)));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!StartHost()) {
        std::fprintf(stderr, "marlccd_bench: the camera host with the plug-in did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    host->k2->Release();
    host->process.reset();
    return 0;
}
