#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "protocol/CameraCommand.h"

class ServerLog;

// A read area in unbinned pixels, right and bottom inclusive.
struct ReadRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Where a written frame stack is announced.
struct StackNotice {
    std::string address;
    uint16_t port = 0;
    bool enabled = false;
};

// The camera object of one listen thread: the K2 reached through the camera plug-in. The EM thread prepares
// and acquires in its imaging mode (binning, read area, then read mode and corrections, then the
// acquisition); the TV thread prepares, starts, grabs and stops the live view. A result of nothing (nullptr)
// is a failed acquisition: the listen thread answers it with zeros of the requested size. A back-end never
// waits for the user-interface thread: its message boxes are posted (win::PostMessageBox).
class K2CameraBackEnd {
public:
    virtual ~K2CameraBackEnd() = default;

    // The sensor's size in unbinned pixels as the camera reports it; nothing when it cannot tell.
    virtual std::optional<CameraImageSize> SensorSize() = 0;

    // The binned size ((right - left + 1) / binX, (bottom - top + 1) / binY) of the area now set.
    virtual CameraImageSize PrepareAcquisition(int32_t exposureMs, const ReadRect& rect, int32_t binX,
                                               int32_t binY, int32_t frameExposureMs) = 0;
    // Imaging modes 1-3: the width x height image, valid until ReleaseImage (or the next preparation).
    virtual const float* AcquireLinear() = 0;
    virtual const float* AcquireCounting() = 0;
    virtual const float* AcquireCentroid() = 0;
    // The listen thread has sent the image of a single acquisition: what held it may be used again.
    virtual void ReleaseImage() {}

    // Imaging modes 4 and 5: starts the stack written to path (which does not exist yet) and returns
    // width x height zeros once the exposure is over; with async the stack is still being written then.
    virtual void SetStackNotice(const StackNotice& notice) = 0;
    // The largest stack file, in bytes, that the next stacks may write.
    virtual void SetLargestStack(uint64_t bytes) { (void)bytes; }
    virtual const float* AcquireDoseFragCounting(const std::string& path, bool async) = 0;
    virtual const float* AcquireDoseFragCentroid(const std::string& path, bool async, bool eightBit) = 0;
    // True when no stack is being written, waiting at most limit for the one that is.
    virtual bool StackWriterDone(std::chrono::milliseconds limit) = 0;

    // The live view: the binned size of the view area now set.
    virtual CameraImageSize PrepareView(int32_t exposureMs, const ReadRect& rect, int32_t binX,
                                        int32_t binY) = 0;
    // View type 1 or 2; false when the view did not start.
    virtual bool StartViewMode(int32_t viewType) = 0;
    // The newest frame of the view (the prepared size): of a stopped view, the last frame it gave; nothing
    // when the view gave none.
    virtual float* GrabViewFrame() = 0;
    virtual void StopView() = 0;
};

// Makes the camera object of a listen thread, on that thread; its rows go to the log. Nothing when the
// camera cannot be reached: the thread's requests then fail.
using K2BackEndFactory = std::function<std::unique_ptr<K2CameraBackEnd>(ServerLog& log)>;
