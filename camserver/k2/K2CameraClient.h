#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camserver/k2/CameraActivation.h"
#include "camserver/k2/K2CameraBackEnd.h"
#include "camserver/k2/K2FrameStack.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/win/Event.h"
#include "platform/win/Thread.h"
#include "plugin/interfaces/IK2Camera.h"

// The camera object of a listen thread: the plug-in's K2Camera class reached through COM, images through the
// shared image memory. Every call's result is checked: a failed or disconnected object fails the request and
// is let go, and the next request makes a new one, so a camera host that starts or restarts later is found.
class CK2CameraClient final : public K2CameraBackEnd {
public:
    // On the listen thread that uses it.
    explicit CK2CameraClient(ServerLog& log);
    ~CK2CameraClient() override;

    // True while the camera object exists.
    bool Connected() const { return static_cast<bool>(camera_); }

    std::optional<CameraImageSize> SensorSize() override;
    CameraImageSize PrepareAcquisition(int32_t exposureMs, const ReadRect& rect, int32_t binX, int32_t binY,
                                       int32_t frameExposureMs) override;
    const float* AcquireLinear() override { return AcquireSingle(1); }
    const float* AcquireCounting() override { return AcquireSingle(2); }
    const float* AcquireCentroid() override { return AcquireSingle(3); }
    void ReleaseImage() override;
    void SetStackNotice(const StackNotice& notice) override { notice_ = notice; }
    void SetLargestStack(uint64_t bytes) override { largestStack_ = bytes; }
    const float* AcquireDoseFragCounting(const std::string& path, bool async) override;
    const float* AcquireDoseFragCentroid(const std::string& path, bool async, bool eightBit) override;
    bool StackWriterDone(std::chrono::milliseconds limit) override;

    CameraImageSize PrepareView(int32_t exposureMs, const ReadRect& rect, int32_t binX,
                                int32_t binY) override;
    bool StartViewMode(int32_t viewType) override;
    float* GrabViewFrame() override;
    void StopView() override;

    // Every stack being written in this process stops before its next frame: the frames taken are kept with
    // a header that counts them, and the writer's row says that the close cut the stack. The camera object,
    // released when the program ends, ends the exposure at the camera host. For a program closing on a
    // signal.
    static void CutStacks();

    // True when the K2 gain reference of the prepared size is in the gain buffer.
    bool FetchGainReference();

    // How long an acquisition waits for the stack writer to give the camera back.
    static constexpr uint32_t kFreeWaitMs = 20000;
    // How long a stack request waits for the end of the exposure.
    static constexpr uint32_t kDoneWaitMs = 60000;

private:
    class StackFrames;

    // The camera and the shared image memory, taken from the free event: while one lives, no other
    // acquisition or stack writer uses them. Its end (or GiveBack) gives them back on every path: the memory
    // it mapped released, the free event set.
    class CameraTaken {
    public:
        explicit CameraTaken(win::Event& freeEvent) : freeEvent_(&freeEvent) {}
        CameraTaken(CameraTaken&& other) noexcept
            : freeEvent_(std::exchange(other.freeEvent_, nullptr)), mapped_(other.mapped_) {}
        CameraTaken& operator=(CameraTaken&&) = delete;
        ~CameraTaken() { GiveBack(); }

        // Maps the shared memory for an image of width x height; false when it cannot be had.
        bool MapMemory(int32_t width, int32_t height);
        void GiveBack();

    private:
        win::Event* freeEvent_;  // null once given back
        bool mapped_ = false;
    };

    // Makes the camera object when there is none (or the stack writer lost it).
    bool CreateK2Camera();
    // True for a result that succeeded; otherwise a row, and the object is let go.
    bool Check(HRESULT hr, const char* call);
    void ReleaseCamera();
    // Binning and read area (right and bottom exclusive) of a binned size; false when the object failed.
    bool SetArea(const ReadRect& rect, int32_t binX, int32_t binY, CameraImageSize size);
    // Read mode and corrections of an imaging mode (1-5), in the mode's order.
    bool SendModeSettings(int mode, bool eightBit);
    bool SendSettings(LONG readMode, LONG hw, LONG sw, bool swFirst);
    // Takes the camera and the shared memory from a stack writer, waiting at most kFreeWaitMs; nothing, with
    // a line, when the writer still holds them.
    std::optional<CameraTaken> TakeFree();
    const float* AcquireSingle(int mode);
    const float* AcquireStack(int mode, const std::string& path, bool async, bool eightBit);
    bool ReadyToAcquire() const { return camera_ && prepared_ && !imageBuffer_.empty(); }

    ServerLog& log_;
    CameraApartment apartment_;
    com::Ptr<IK2Camera> camera_;
    std::atomic<bool> writerLostCamera_{false};
    std::atomic<bool> stackFailed_{false};  // the running stack will not be whole
    bool prepared_ = false;
    bool viewRunning_ = false;
    std::optional<CameraImageSize> sensor_;  // as the camera object reported it

    std::vector<float> imageBuffer_;
    std::vector<float> gainBuffer_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    float exposureSeconds_ = 0;
    float frameExposureSeconds_ = 0;
    float tvExposureSeconds_ = 0;
    StackNotice notice_;
    uint64_t largestStack_ = UINT64_MAX;

    // Set while no acquisition or stack writer uses the camera and the shared memory.
    win::Event freeEvent_{win::EventReset::Auto, true};
    // Set when the exposure of the running stack is over.
    win::Event doneEvent_{win::EventReset::Auto, false};
    // A single image is being sent straight from the shared memory, which this object holds meanwhile.
    std::optional<CameraTaken> heldImage_;
    std::unique_ptr<StackFrames> frames_;
    win::Thread writer_;

    int32_t viewWidth_ = 0;
    int32_t viewHeight_ = 0;
    std::vector<float> viewFrame_;
    com::Variant viewArray_;
};

// The factory of the listen threads' camera objects: nothing while the plug-in's camera cannot be made.
std::unique_ptr<K2CameraBackEnd> MakeK2CameraClient(ServerLog& log);
