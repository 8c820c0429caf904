#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/win/Socket.h"
#include "platform/win/Thread.h"
#include "protocol/CameraCommand.h"

// The EM reply of an image that is still being made: a thread of its own sends each chunk (and awaits its
// acknowledgement) as soon as its bytes are final, so the image leaves while its later part is still
// arriving, and the maker of the image never waits for the client. The sender reads only the pixels told
// ready, and never after Finish has returned.
class EmReplySender {
public:
    // Starts the thread; image holds size.width x size.height floats (w x h x 4 bytes in all).
    EmReplySender(platform::TcpSocket& connection, const float* image, CameraImageSize size,
                  std::chrono::milliseconds chunkLimit);
    // Finishes the reply if Finish was not called.
    ~EmReplySender();
    EmReplySender(const EmReplySender&) = delete;
    EmReplySender& operator=(const EmReplySender&) = delete;

    // The first `pixels` pixels of the image are final (a count that only grows).
    void Ready(size_t pixels);
    // True once any pixel has been told ready: the reply is under way.
    bool Started() const;
    // No more pixels will be told ready; waits until the reply has ended. True when the whole image went out
    // and every acknowledgement was right. When pixels are missing, the connection is ended where the reply
    // stands, so that the client sees a cut reply rather than an image of which a part is not this one's.
    bool Finish();

private:
    void Send();

    platform::TcpSocket& connection_;
    const uint8_t* image_;
    int64_t total_;
    std::chrono::milliseconds chunkLimit_;

    mutable std::mutex mutex_;
    std::condition_variable readyChanged_;
    int64_t readyBytes_ = 0;  // guarded by mutex_
    bool finished_ = false;   // guarded by mutex_
    bool sent_ = false;       // guarded by mutex_; set when the whole reply went out
    bool threaded_ = false;   // the reply is sent on a thread of its own (else by Finish)
    bool ended_ = false;      // Finish has run (the owner's)
    win::Thread thread_;
};
