// KestrinDE20 with the DE server stand-in, from the camera client: a 4096 x 4096 float EM image from the
// request to the last byte in the client, beside a raw loopback copy of the same 64 MiB and the server's
// shape with nothing of its own inside. The DE server runs its ramp pattern, so no rendering is measured.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/support/BareShapes.h"
#include "bench/support/EmImageThroughClient.h"
#include "bench/support/Programs.h"
#include "bench/support/RawLoopback.h"
#include "testsupport/ChildProcess.h"

namespace {

constexpr int kSide = 4096;
constexpr size_t kImageBytes = size_t{kSide} * kSide * 4;

}  // namespace

int main(int argc, char** argv) {
    // The raw copy's sender is forked before any thread starts.
    const bench::RawLoopbackSender rawSender(kImageBytes);
    bench::RegisterRawLoopbackCeiling(rawSender);
    const bench::BareWidenWhileSending bare(kSide);
    bench::RegisterEmImageThroughClient("BM_EmImageThroughBareWidenWhileSending", bare.port(), kSide, 10);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // No microscope behind port 1: the ramp needs none.
    ChildProcess de20sim({bench::BuiltProgram("sim/de20/de20sim"), "--command-port", "0", "--image-port", "0",
                          "--tem", "127.0.0.1:1", "--pattern", "ramp"},
                         ChildOptions::Server());
    const uint16_t commandPort = bench::PortIn(de20sim.readLine().value_or(""), "command port ");
    const uint16_t imagePort = bench::PortIn(de20sim.readLine().value_or(""), "image port ");
    if (commandPort == 0 || imagePort == 0) {
        std::fprintf(stderr, "kestrin_de20_bench: de20sim did not start\n");
        return 1;
    }
    const auto home =
        std::filesystem::temp_directory_path() / ("kestrinde20bench" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    ChildProcess kestrin({bench::BuiltProgram("camserver/de20/KestrinDE20"), "--headless", "--home",
                          home.string(), "--em-port", "0", "--tv-port", "0", "--de-command-port",
                          std::to_string(commandPort), "--de-image-port", std::to_string(imagePort)},
                         ChildOptions::Server());
    uint16_t emPort = 0;
    while (emPort == 0) {
        const std::string line = kestrin.readLine().value_or("");
        if (line.empty()) {
            std::fprintf(stderr, "kestrin_de20_bench: KestrinDE20 did not start\n");
            return 1;
        }
        emPort = bench::PortIn(line, "Listening on port: ");
    }
    // Its rows are read on, so the program never waits for its output.
    kestrin.drainOutput();
    bench::RegisterEmImageThroughClient("BM_EmImageThroughKestrinDE20", emPort, kSide, 10);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    kestrin.kill();
    de20sim.kill();
    std::filesystem::remove_all(home);
    return 0;
}
