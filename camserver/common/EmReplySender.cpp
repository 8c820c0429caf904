/*
 * Sends an image's EM reply chunk by chunk while the image is still being filled. Ready raises the
 * count of final bytes under the mutex and wakes Send, which waits until each chunk's last byte is
 * final before sending it. Finish marks the end, cuts the connection when bytes are missing, then
 * joins the thread or sends inline. sent_ is set only after the last chunk went out.
 */
#include "camserver/common/EmReplySender.h"

#include <algorithm>

#include "protocol/CameraReply.h"

EmReplySender::EmReplySender(platform::TcpSocket& connection, const float* image, CameraImageSize size,
                             std::chrono::milliseconds chunkLimit)
    : connection_(connection),
      image_(reinterpret_cast<const uint8_t*>(image)),
      total_(int64_t{size.width} * size.height * static_cast<int64_t>(sizeof(float))),
      chunkLimit_(chunkLimit) {
    // When no thread starts, threaded_ stays false and Finish sends the reply itself, but only if
    // every byte is ready by then.
    threaded_ = thread_.Start([this] { Send(); });
}

EmReplySender::~EmReplySender() {
    Finish();
}

void EmReplySender::Ready(size_t pixels) {
    {
        std::lock_guard lock(mutex_);
        // max keeps the count from shrinking; 100 pixels are 400 bytes.
        readyBytes_ = std::max(readyBytes_, static_cast<int64_t>(pixels * sizeof(float)));
    }
    readyChanged_.notify_one();
}

bool EmReplySender::Started() const {
    std::lock_guard lock(mutex_);
    return readyBytes_ > 0;
}

bool EmReplySender::Finish() {
    if (!ended_) {
        ended_ = true;
        bool complete = false;
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
            complete = readyBytes_ >= total_;
        }
        readyChanged_.notify_one();
        // A chunk in flight or an acknowledgement awaited ends at once.
        if (!complete) connection_.shutdownBoth();
        if (threaded_) {
            thread_.Join();
        } else if (complete) {
            Send();
        }
    }
    std::lock_guard lock(mutex_);
    return sent_;
}

void EmReplySender::Send() {
    // end is the byte just past chunk k, so the wait below covers that chunk's bytes and all
    // before it.
    for (int64_t k = 0; EmChunkLength(total_, k) > 0; ++k) {
        const int64_t end = k * static_cast<int64_t>(kEmChunkBytes) + EmChunkLength(total_, k);
        {
            std::unique_lock lock(mutex_);
            readyChanged_.wait(lock, [&] { return readyBytes_ >= end || finished_; });
            // Woken by Finish while this chunk is still incomplete: stop without setting sent_.
            if (readyBytes_ < end) return;
        }
        if (!SendEmChunk(connection_, image_, total_, k, chunkLimit_)) return;
    }
    std::lock_guard lock(mutex_);
    sent_ = true;
}
