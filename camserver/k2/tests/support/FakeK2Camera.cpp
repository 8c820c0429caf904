/*
 * A fake K2 board and camera for tests. Each camera call is recorded by name on the board under
 * its mutex, and flags on the board steer the results. PrepareAcquisition fixes the image size and
 * exposures that Acquire and Stack then use. PrepareView sizes the frame that GrabViewFrame fills.
 * Stack builds a StackJob, creates its file and runs StackWriterThread over FakeFrames, either on
 * writer_ or inline, then waits for the exposure-over signal before it returns a zeroed image.
 */
#include "support/FakeK2Camera.h"

#include <algorithm>
#include <numeric>

namespace {

// Frames of the fake stack: every byte or float of frame i is i + 1.
class FakeFrames : public StackFrameSource {
public:
    FakeFrames(FakeK2Board& board, int32_t pixels, int32_t mode, int32_t frames)
        : board_(board), pixels_(pixels), mode_(mode), frames_(frames) {}

    // Once holdAfter frames have gone out, it blocks on holdFrames. framesDelivered cuts the stack
    // short by returning null. Exposure is done at exposureDoneAt when that is positive, otherwise
    // at the last frame: with frames_ 3 and doneAt 0, the third call sets exposureDone.
    const uint8_t* GetNextFrame(bool& exposureDone) override {
        const int hold = board_.holdAfter;
        if (hold >= 0 && next_ >= hold) board_.holdFrames.Wait();
        board_.Call("GetNextFrame");
        const int delivered = board_.framesDelivered;
        if (delivered >= 0 && next_ >= delivered) return nullptr;
        ++next_;
        const int doneAt = board_.exposureDoneAt;
        exposureDone = next_ >= (doneAt > 0 ? doneAt : frames_);
        // Mode 5 frames are one byte per pixel. Other modes are floats copied out as raw bytes, so
        // their buffer is sizeof(float) times pixels_ long.
        if (mode_ == 5) {
            bytes_.assign(static_cast<size_t>(pixels_), static_cast<uint8_t>(next_));
        } else {
            floats_.assign(static_cast<size_t>(pixels_), static_cast<float>(next_));
            bytes_.assign(reinterpret_cast<const uint8_t*>(floats_.data()),
                          reinterpret_cast<const uint8_t*>(floats_.data() + floats_.size()));
        }
        return bytes_.data();
    }

private:
    FakeK2Board& board_;
    int32_t pixels_, mode_, frames_;
    int next_ = 0;
    std::vector<float> floats_;
    std::vector<uint8_t> bytes_;
};

}  // namespace

// calls is shared between the test thread and the writer thread, so every access holds mutex, and
// Calls returns a copy.
void FakeK2Board::Call(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
}

std::vector<std::string> FakeK2Board::Calls() {
    std::lock_guard lock(mutex);
    return calls;
}

int FakeK2Board::Count(const std::string& call) {
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// A sensor width below 1 means there is no sensor.
std::optional<CameraImageSize> FakeK2Camera::SensorSize() {
    const CameraImageSize sensor{board_.sensorWidth, board_.sensorHeight};
    if (sensor.width < 1) return std::nullopt;
    return sensor;
}

CameraImageSize FakeK2Camera::PrepareAcquisition(int32_t exposureMs, const ReadRect& rect, int32_t binX,
                                                 int32_t binY, int32_t frameExposureMs) {
    board_.Call("PrepareAcquisition");
    // The hook is copied under the lock and run after it is released, so it can use the board's
    // mutex itself without deadlocking.
    std::function<void()> onPrepare;
    {
        std::lock_guard lock(board_.mutex);
        onPrepare = board_.onPrepare;
    }
    if (onPrepare) onPrepare();
    // The read rect is inclusive and is divided by the binning with truncation, so 0..1023 at bin
    // 2 gives 512.
    size_ = {(rect.right - rect.left + 1) / binX, (rect.bottom - rect.top + 1) / binY};
    exposureSeconds_ = static_cast<float>(exposureMs / 1000.0 + 1e-10);
    frameExposureSeconds_ = static_cast<float>(frameExposureMs / 1000.0 + 1e-10);
    image_.resize(static_cast<size_t>(size_.width) * size_.height);
    return size_;
}

const float* FakeK2Camera::Acquire(const char* call, int mode) {
    board_.Call(call);
    if (board_.failAcquire) return nullptr;
    // Pixel i is i + 1000 * mode, so a test can tell which acquisition call filled the image.
    for (size_t i = 0; i < image_.size(); ++i)
        image_[i] = static_cast<float>(i) + 1000.0f * static_cast<float>(mode);
    return image_.data();
}

std::vector<float> FakeK2Camera::GainMap(int32_t width, int32_t height) {
    std::vector<float> gain(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < gain.size(); ++i)
        gain[i] = 0.5f + static_cast<float>(i % static_cast<size_t>(width)) / static_cast<float>(width);
    return gain;
}

const float* FakeK2Camera::AcquireDoseFragCounting(const std::string& path, bool async) {
    board_.Call("AcquireDoseFragCounting");
    return Stack(path, async, 2);
}

const float* FakeK2Camera::AcquireDoseFragCentroid(const std::string& path, bool async, bool eightBit) {
    board_.Call(eightBit ? "AcquireDoseFragCentroid 8bit" : "AcquireDoseFragCentroid");
    return Stack(path, async, eightBit ? 5 : 2);
}

const float* FakeK2Camera::Stack(const std::string& path, bool async, int32_t mode) {
    if (board_.failAcquire) return nullptr;
    // The previous asynchronous writer must finish before its state is reused.
    writer_.Join();
    StackJob job{path, size_.width, size_.height, mode, exposureSeconds_, frameExposureSeconds_, {}, notice_};
    if (mode == 5 && !board_.noGain) job.gain = GainMap(size_.width, size_.height);
    job.largestBytes = largestStack_;
    job.file = CreateStackFile(job, log_);
    if (!job.file.Valid()) return nullptr;
    stackFailed_ = false;
    // The job is held by a shared_ptr so the copied lambda still owns it when it runs on writer_.
    auto held = std::make_shared<StackJob>(std::move(job));
    auto write = [this, held] {
        FakeFrames frames(board_, held->width * held->height, held->mode,
                          StackFrameCount(held->exposureSeconds, held->frameExposureSeconds));
        // The first callback signals the end of exposure, and the third marks the stack as failed.
        StackWriterThread(std::move(*held), frames,
                          {[this] { exposureOver_.Set(); }, [] {}, [this] { stackFailed_ = true; }}, log_);
    };
    if (async) {
        writer_.Start(write);
    } else {
        write();
    }
    // It waits on exposureOver_ with a limit of 60000. The result is null only if the writer has
    // reported failure by then.
    exposureOver_.Wait(60000);
    std::fill(image_.begin(), image_.end(), 0.0f);
    return stackFailed_ ? nullptr : image_.data();
}

bool FakeK2Camera::StackWriterDone(std::chrono::milliseconds limit) {
    return writer_.Wait(static_cast<uint32_t>(limit.count()));
}

CameraImageSize FakeK2Camera::PrepareView(int32_t, const ReadRect& rect, int32_t binX, int32_t binY) {
    board_.Call("PrepareView");
    viewSize_ = {(rect.right - rect.left + 1) / binX, (rect.bottom - rect.top + 1) / binY};
    viewFrame_.resize(static_cast<size_t>(viewSize_.width) * viewSize_.height);
    return viewSize_;
}

bool FakeK2Camera::StartViewMode(int32_t viewType) {
    board_.Call("StartViewMode " + std::to_string(viewType));
    // The start is recorded even when failView makes it fail.
    return !board_.failView;
}

float* FakeK2Camera::GrabViewFrame() {
    board_.Call("GrabViewFrame");
    // Each pixel is 1000 plus its column, whatever the row.
    for (size_t i = 0; i < viewFrame_.size(); ++i)
        viewFrame_[i] = 1000.0f + static_cast<float>(i % static_cast<size_t>(viewSize_.width));
    return viewFrame_.data();
}
