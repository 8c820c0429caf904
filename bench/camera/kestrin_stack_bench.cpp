// A 40-frame 3838 x 3710 8-bit stack written asynchronously by KestrinGatanK2's stack writer, beside dd
// writing the same bytes in the same writes (header, gain map, one write per frame) to the same folder:
// once from frames in memory on a thread of its own, as the server runs it, and once through the program
// with the camera plug-in in the camera host, from the camera client's request until the stack notice
// arrives (sent once the file is closed), which includes the host making the frames. Neither the writer
// nor dd syncs the file to the disk: the writer only closes it.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KestrinRig.h"
#include "camserver/common/ServerLog.h"
#include "camserver/k2/K2FrameStack.h"
#include "platform/win/Socket.h"
#include "protocol/CtfFindMessage.h"
#include "protocol/ServerAddresses.h"
#include "talmera4/core/CameraClient.h"

namespace {

constexpr int kWidth = 3838;
constexpr int kHeight = 3710;
constexpr int kFrames = 40;
constexpr int kFrameMs = 100;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight;
// Header, gain map of floats, frames.
constexpr int64_t kStackBytes = 1024 + (kFrames + 4) * int64_t{kFrameBytes};

uint16_t gEmPort = 0;
platform::TcpListener* gNotices = nullptr;
std::filesystem::path gFolder;

void RemoveStacks() {
    for (const auto& entry : std::filesystem::directory_iterator(gFolder)) {
        if (entry.path().extension() == ".mrc") std::filesystem::remove(entry.path());
    }
}

void BM_EightBitStackThroughKestrin(benchmark::State& state) {
    CCameraClient client;
    client.EmPort = gEmPort;
    client.SetEMRegion(kFrames * kFrameMs, 0, 0, kWidth - 1, kHeight - 1, 1, 1);
    for (auto _ : state) {
        // A failed run ends the benchmark with its error: timing may not be paused after it.
        if (!client.AcquireEM()) {
            state.SkipWithError("the camera server did not answer");
            break;
        }
        platform::TcpSocket notice = gNotices->accept();
        CtfFindMessage::Bytes bytes{};
        if (!notice.valid() || !notice.receiveExactly(bytes.data(), bytes.size())) {
            state.SkipWithError("no stack notice");
            break;
        }
        state.PauseTiming();
        RemoveStacks();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kStackBytes);
}
BENCHMARK(BM_EightBitStackThroughKestrin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frames of one stack from memory, the last reporting the end of the exposure.
class MemoryFrames : public StackFrameSource {
public:
    MemoryFrames() : frame_(kFrameBytes) {
        for (size_t i = 0; i < frame_.size(); ++i) frame_[i] = static_cast<uint8_t>(i * 7);
    }
    const uint8_t* GetNextFrame(bool& exposureDone) override {
        exposureDone = ++given_ == kFrames;
        return frame_.data();
    }

private:
    std::vector<uint8_t> frame_;
    int given_ = 0;
};

void BM_StackWriterFromMemory(benchmark::State& state) {
    ServerLog log;
    int film = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The writer takes each job with its file.
        StackJob job;
        job.width = kWidth;
        job.height = kHeight;
        job.mode = 5;
        job.exposureSeconds = kFrames * kFrameMs / 1000.0f;
        job.frameExposureSeconds = kFrameMs / 1000.0f;
        job.gain.assign(kFrameBytes, 1.5f);
        job.path = StackPath((gFolder / "writer_").string(), ++film);
        MemoryFrames frames;
        state.ResumeTiming();
        // As the server does: the file with its header and gain map first, then the writer fills it.
        job.file = CreateStackFile(job, log);
        int32_t written = 0;
        std::thread writer([&] { written = StackWriterThread(std::move(job), frames, {}, log); });
        writer.join();
        if (written != kFrames) {
            state.SkipWithError("the stack was not written");
            break;
        }
        state.PauseTiming();
        RemoveStacks();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kStackBytes);
}
BENCHMARK(BM_StackWriterFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameBytesWithDd(benchmark::State& state) {
    const std::string out = (gFolder / "dd.mrc").string();
    const std::string command =
        "{ dd if=/dev/zero bs=1024 count=1 && dd if=/dev/zero bs=" + std::to_string(4 * kFrameBytes) +
        " count=1 && dd if=/dev/zero bs=" + std::to_string(kFrameBytes) +
        " count=" + std::to_string(kFrames) + "; } 2>/dev/null >" + out;
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("dd failed");
            break;
        }
        state.PauseTiming();
        RemoveStacks();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kStackBytes);
}
BENCHMARK(BM_SameBytesWithDd)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    platform::TcpListener notices = platform::TcpListener::listen("127.0.0.1", 0);
    gNotices = &notices;
    gFolder = std::filesystem::temp_directory_path() / ("kestrinstacks" + std::to_string(getpid()));
    std::filesystem::create_directories(gFolder);
    // DoseFragCentroid, 8-bit, asynchronous, frames of kFrameMs, the stacks in gFolder, the notice to this
    // program.
    ServerSettingsRecord settings;
    settings.imagingMode = 5;
    settings.eightBitStack = 1;
    settings.asyncStack = 1;
    settings.frameExposureMs = kFrameMs;
    settings.stackPrefix = (gFolder / "stack_").string();
    settings.sendStackNotice = 1;
    settings.ctfFindAddress = "127.0.0.1";
    settings.ctfFindPort = notices.port();
    KestrinRig rig(settings);
    int status = 1;
    if (rig.Ready()) {
        gEmPort = rig.EmPort();
        CameraIP.Set("127.0.0.1");
        benchmark::RunSpecifiedBenchmarks();
        status = 0;
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(gFolder);
    return status;
}
