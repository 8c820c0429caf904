// EM transfer through the camera client from a camera server in another process, against a raw copy of the
// same 64 MiB from another process (the ceiling of a transfer over loopback), and TV frames/s.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/win/Socket.h"
#include "protocol/ServerAddresses.h"
#include "sim/camsim/VirtualInstrument.h"
#include "talmera4/core/CameraClient.h"

namespace {

constexpr int kSide = 4096;
constexpr size_t kImageBytes = size_t{kSide} * kSide * 4;
constexpr int kSocketBufferBytes = 1048576;

// A process of its own that serves on a loopback port until this one ends. It is forked before this process
// starts any thread, and reports its port through a pipe.
class Helper {
public:
    using Serve = std::function<void(const std::function<void(uint16_t)>& report)>;

    explicit Helper(const Serve& serve) {
        int ends[2];
        if (pipe(ends) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(ends[0]);
            serve([&](uint16_t port) {
                if (write(ends[1], &port, sizeof port) != sizeof port) std::_Exit(1);
                close(ends[1]);
            });
            std::_Exit(0);
        }
        close(ends[1]);
        if (pid_ < 0 || read(ends[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        close(ends[0]);
    }
    ~Helper() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

// The virtual microscope's camera server, rendering each EM command once and serving the same image again.
void ServeEm(const std::function<void(uint16_t)>& report) {
    vmic::CameraServerOptions options;
    options.reuseEmImages = true;
    vmic::VirtualInstrument instrument(vmic::Config(), options);
    report(instrument.running() ? instrument.emPort() : 0);
    pause();
}

// Sends the 64 MiB of an image to every connection in 1 MiB writes, with the kernel's own socket options.
void SendRaw(const std::function<void(uint16_t)>& report) {
    platform::TcpListener listener = platform::TcpListener::listen("127.0.0.1", 0);
    report(listener.port());
    std::vector<uint8_t> image(kImageBytes, 7);
    for (;;) {
        platform::TcpSocket connection = listener.accept();
        for (size_t offset = 0; offset < kImageBytes; offset += kSocketBufferBytes) {
            if (!connection.sendAll(image.data() + offset, kSocketBufferBytes)) break;
        }
    }
}

uint16_t gEmServerPort = 0;
uint16_t gRawSenderPort = 0;

void BM_ClientEmTransfer(benchmark::State& state) {
    CameraIP.Set("127.0.0.1");
    CCameraClient client;
    client.EmPort = gEmServerPort;
    client.SetEMRegion(500, 0, 0, kSide - 1, kSide - 1, 1, 1);
    if (!client.AcquireEM()) state.SkipWithError("the camera server did not answer");  // renders once
    for (auto _ : state) {
        if (!client.AcquireEM()) state.SkipWithError("EM transfer failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_ClientEmTransfer)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes received whole into one buffer, waking for whatever has arrived (argument 0) or only for
// whole mebibytes (argument 1: a receive low-water mark, which spares the receiver most wake-ups and the
// lock traffic with a sender that runs ahead of it).
void BM_RawCopyFromAnotherProcess(benchmark::State& state) {
    const int lowWater = state.range(0) == 1 ? kSocketBufferBytes : 1;
    std::vector<uint8_t> target(kImageBytes);
    for (auto _ : state) {
        platform::TcpSocket socket = platform::TcpSocket::connect("127.0.0.1", gRawSenderPort);
        setsockopt(socket.fd(), SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater);
        if (!socket.receiveExactly(target.data(), target.size())) state.SkipWithError("raw copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_RawCopyFromAnotherProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    const Helper emServer(ServeEm);
    const Helper rawSender(SendRaw);
    gEmServerPort = emServer.port();
    gRawSenderPort = rawSender.port();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
