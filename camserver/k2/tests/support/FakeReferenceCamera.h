#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "camserver/k2/TvReferenceCamera.h"
#include "platform/win/Event.h"

// A reference camera whose frames are all `level` (counting the frames grabbed); `grabs` frames come, then
// none; each grab waits for `release`.
class FakeReferenceCamera : public TvReferenceCamera {
public:
    struct Board {
        std::atomic<float> level{10.0f};
        std::atomic<int> grabs{1000};
        std::atomic<int> grabbed{0};
        std::atomic<int> stops{0};
        win::Event release{win::EventReset::Manual, true};  // reset: each grab waits for it
    };
    explicit FakeReferenceCamera(Board& board) : board_(board) {}

    CameraImageSize PrepareGatanView(const ReadRect& rect, int32_t, int32_t binX, int32_t binY) override {
        size_ = {(rect.right - rect.left + 1) / binX, (rect.bottom - rect.top + 1) / binY};
        return size_;
    }
    bool StartView() override { return true; }
    bool GrabViewImage(float* frame) override {
        board_.release.Wait();
        if (board_.grabbed >= board_.grabs) return false;
        ++board_.grabbed;
        std::fill(frame, frame + static_cast<size_t>(size_.width) * size_.height, board_.level.load());
        return true;
    }
    void StopView() override { ++board_.stops; }

private:
    Board& board_;
    CameraImageSize size_{};
};
