// KestrinGatanK2 with the camera plug-in in the camera host, from the camera client: a 4096 x 4096 float EM
// image from the request to the last byte in the client, beside a raw loopback copy of the same 64 MiB, and
// TV frames per second. The host runs its ramp pattern, so no rendering is measured.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/tests/support/ServerProcess.h"
#include "platform/win/Socket.h"
#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"

namespace {

constexpr int kSide = 4096;
constexpr size_t kImageBytes = size_t{kSide} * kSide * 4;
constexpr size_t kChunk = 1048576;

std::string BuiltProgram(const std::string& relative) {
    return std::string(T4_BINARY_DIR) + "/" + relative;
}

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

// N from a row "... <ready>N".
uint16_t PortIn(const std::string& line, const std::string& ready) {
    const auto at = line.find(ready);
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(line.c_str() + at + ready.size()));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const std::string tag = "kestrinbench" + std::to_string(getpid());
    setenv("T4_IPC_NAMESPACE", tag.c_str(), 1);
    const auto registry = std::filesystem::temp_directory_path() / ("t4-registry-" + tag);
    setenv("T4_REGISTRY", registry.c_str(), 1);
    const std::string module = BuiltProgram("plugin/marlccd/libMarlCCD.so");
    testing_support::ServerProcess registration(BuiltProgram("plugin/regsvr/marlccd-regsvr"), {module});
    testing_support::ServerProcess host(BuiltProgram("sim/dmhost/dmhost"),
                                        {"--plugin", module, "--sensor", "4096x4096"});
    const auto home = std::filesystem::temp_directory_path() / tag;
    std::filesystem::create_directories(home);
    testing_support::ServerProcess kestrin(
        BuiltProgram("camserver/k2/KestrinGatanK2"),
        {"--headless", "--home", home.string(), "--em-port", "0", "--tv-port", "0"});
    if (registration.readLine().find("succeeded") == std::string::npos || host.readLine() != "ready") {
        std::fprintf(stderr, "kestrin_bench: the camera host with the plug-in did not start\n");
        return 1;
    }
    while (gEmPort == 0 || gTvPort == 0) {
        const std::string line = kestrin.readLine();
        if (line.empty()) {
            std::fprintf(stderr, "kestrin_bench: KestrinGatanK2 did not start\n");
            return 1;
        }
        if (const uint16_t port = PortIn(line, "Listening on port: ")) gEmPort = port;
        if (const uint16_t port = PortIn(line, "Listening on TV port: ")) gTvPort = port;
    }
    // Its rows are read on, so the program never waits for its output.
    std::thread rows([&kestrin] {
        while (!kestrin.readLine().empty()) {
        }
    });
    platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
    gRawPort = listener.port();
    std::thread raw([&listener] { SendRaw(listener); });
    CameraIP.Set("127.0.0.1");

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    listener.shutdown();
    raw.join();
    kestrin.kill();
    rows.join();
    std::filesystem::remove_all(registry);
    std::filesystem::remove_all(home);
    return 0;
}
