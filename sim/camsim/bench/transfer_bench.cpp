// EM transfer through the camera client against a raw loopback copy of the same bytes, and TV frames/s.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "platform/win/Socket.h"
#include "sim/camsim/VirtualInstrument.h"
#include "talmera4/core/CameraClient.h"
#include "talmera4/core/ServerAddresses.h"

namespace {

constexpr int kSide = 4096;
constexpr size_t kImageBytes = size_t{kSide} * kSide * 4;

vmic::CameraServerOptions reusingImages() {
    vmic::CameraServerOptions options;
    options.reuseEmImages = true;
    return options;
}

void BM_ClientEmTransfer(benchmark::State& state) {
    vmic::VirtualInstrument instrument(vmic::Config(), reusingImages());
    CameraIP.Set(instrument.address());
    CCameraClient client;
    client.EmPort = instrument.emPort();
    client.SetEMRegion(500, 0, 0, kSide - 1, kSide - 1, 1, 1);
    if (!client.AcquireEM()) state.SkipWithError("camsim did not answer");  // renders the image once
    for (auto _ : state) {
        if (!client.AcquireEM()) state.SkipWithError("EM transfer failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_ClientEmTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes over loopback in one send and one receive, with the kernel's own buffer sizes (argument 0)
// or with the client's 1 MiB buffers and no Nagle delay (argument 1).
void BM_RawLoopbackCopy(benchmark::State& state) {
    const bool clientOptions = state.range(0) == 1;
    auto configure = [clientOptions](platform::TcpSocket& socket) {
        if (!clientOptions) return;
        socket.setNoDelay();
        socket.setBufferSizes(1048576);
    };
    std::vector<uint8_t> source(kImageBytes, 7), target(kImageBytes);
    platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
    std::thread server([&] {
        for (;;) {
            platform::TcpSocket connection = listener.accept();
            if (!connection.valid()) return;
            configure(connection);
            connection.sendAll(source.data(), source.size());
        }
    });
    for (auto _ : state) {
        platform::TcpSocket socket = platform::TcpSocket::connect("127.0.0.1", listener.port());
        configure(socket);
        if (!socket.receiveExactly(target.data(), target.size())) state.SkipWithError("loopback copy failed");
    }
    listener.shutdown();
    server.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_RawLoopbackCopy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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

BENCHMARK_MAIN();
