#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camserver/k2/K2CameraBackEnd.h"
#include "camserver/k2/K2FrameStack.h"
#include "platform/win/Event.h"
#include "platform/win/Thread.h"

// What the fake cameras of a test share: the calls made, in order, and the switches of their faults.
struct FakeK2Board {
    std::mutex mutex;
    std::vector<std::string> calls;  // "PrepareAcquisition", "AcquireLinear", "StartViewMode 2", ...
    std::atomic<bool> failAcquire{false};
    std::atomic<bool> failView{false};
    std::atomic<int> framesDelivered{-1};  // stacks: frames that come before GetNextFrame fails; -1 all
    std::atomic<bool> noGain{false};
    std::atomic<int> cameras{0};         // camera objects made
    std::atomic<int> unreachable{0};     // camera objects that cannot be made before the next ones can
    std::atomic<int> exposureDoneAt{0};  // stacks: the frame that reports the exposure over; 0: the last
    std::atomic<int> holdAfter{-1};      // stacks: frames after this many wait for holdFrames; -1 none
    win::Event holdFrames{win::EventReset::Manual, false};
    std::atomic<int> sensorWidth{4096};  // the sensor the camera reports; 0: it cannot tell
    std::atomic<int> sensorHeight{4096};
    std::function<void()> onPrepare;  // runs in each PrepareAcquisition; guarded by mutex

    void Call(const std::string& call);
    std::vector<std::string> Calls();
    int Count(const std::string& call);
};

// A camera back-end without a camera: EM images are the ramp value = pixel index + 1000 x mode; stack frame i
// has every pixel i + 1 (one byte in mode 5, a float in mode 2) and the gain map 0.5 + x / width; a view
// frame is 1000 + column.
class FakeK2Camera : public K2CameraBackEnd {
public:
    FakeK2Camera(FakeK2Board& board, ServerLog& log) : board_(board), log_(log) { ++board_.cameras; }
    ~FakeK2Camera() override { writer_.Join(); }

    std::optional<CameraImageSize> SensorSize() override;
    CameraImageSize PrepareAcquisition(int32_t exposureMs, const ReadRect& rect, int32_t binX, int32_t binY,
                                       int32_t frameExposureMs) override;
    const float* AcquireLinear() override { return Acquire("AcquireLinear", 1); }
    const float* AcquireCounting() override { return Acquire("AcquireCounting", 2); }
    const float* AcquireCentroid() override { return Acquire("AcquireCentroid", 3); }
    void SetStackNotice(const StackNotice& notice) override { notice_ = notice; }
    void SetLargestStack(uint64_t bytes) override { largestStack_ = bytes; }
    const float* AcquireDoseFragCounting(const std::string& path, bool async) override;
    const float* AcquireDoseFragCentroid(const std::string& path, bool async, bool eightBit) override;
    bool StackWriterDone(std::chrono::milliseconds limit) override;

    CameraImageSize PrepareView(int32_t exposureMs, const ReadRect& rect, int32_t binX,
                                int32_t binY) override;
    bool StartViewMode(int32_t viewType) override;
    float* GrabViewFrame() override;
    void StopView() override { board_.Call("StopView"); }

    // The gain map a mode-5 stack of this width carries.
    static std::vector<float> GainMap(int32_t width, int32_t height);

private:
    const float* Acquire(const char* call, int mode);
    const float* Stack(const std::string& path, bool async, int32_t mode);

    FakeK2Board& board_;
    ServerLog& log_;
    CameraImageSize size_{};
    float exposureSeconds_ = 0;
    float frameExposureSeconds_ = 0;
    std::vector<float> image_;
    StackNotice notice_;
    uint64_t largestStack_ = UINT64_MAX;
    win::Thread writer_;
    win::Event exposureOver_{win::EventReset::Auto, false};
    std::atomic<bool> stackFailed_{false};
    CameraImageSize viewSize_{};
    std::vector<float> viewFrame_;
};
