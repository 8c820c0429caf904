#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "camserver/common/ClientWatch.h"
#include "camserver/common/EmReplySender.h"
#include "camserver/common/ListenThread.h"
#include "protocol/CameraCommand.h"

// One camera request, written once for both servers: the port's reader has the whole command (ListenThread);
// here the client is watched, the size checked, the server's camera step run, the row finished and the
// reply sent, the image or zeros. A server gives only its camera step.

enum class RequestStatus {
    Success,  // the camera gave the image
    Failed,   // it did not: the reply is zeros of the command's size, when the sensor holds that size
    Dropped,  // the client had gone before the camera was asked: no reply
};

// What a camera step gives back: its status, the size its row shows (the camera's, or its failure codes) and
// the sensor when the camera told it.
struct CameraStep {
    RequestStatus status = RequestStatus::Failed;
    CameraImageSize size;
    std::optional<CameraImageSize> sensor;
};

// How a port serves: the limits of its replies and of its clients' waits, the sensor while the camera has
// not told its own, and the clock the clients' waits are measured in (the steady clock when empty).
struct RequestSetup {
    std::chrono::milliseconds reply{};
    std::chrono::milliseconds clientWait{};
    CameraImageSize sensor;
    ClientWatch::SteadyClock clock;
};

// The EM image buffer of a port: the largest command's size, kept from request to request.
class EmImageBuffer {
public:
    // pixels floats; null when they cannot be had.
    float* Of(size_t pixels);

private:
    std::unique_ptr<float[]> pixels_;
    size_t capacity_ = 0;
};

// The EM reply of one request as its camera step makes it: either into the port's buffer, each part leaving
// as soon as it is told ready, or an image held by the camera, sent whole after the step.
class EmReply {
public:
    EmReply(platform::TcpSocket& connection, CameraImageSize size, std::chrono::milliseconds chunkLimit,
            EmImageBuffer& buffer)
        : connection_(connection), size_(size), chunkLimit_(chunkLimit), buffer_(buffer) {}

    // The command's size floats of the port's buffer; null when they cannot be had.
    float* Buffer();
    // The first pixels of Buffer() are final: they leave while the rest is being made.
    void Ready(size_t pixels);
    // The image is the camera's own, valid until the reply has been sent.
    void Use(const float* image) { image_ = image; }
    // True once a part of the buffer has left: the reply is under way.
    bool Started() const { return sender_ && sender_->Started(); }
    // Sends what the reply holds, or cuts it where it stands when the buffer is not whole.
    void Finish();

private:
    platform::TcpSocket& connection_;
    CameraImageSize size_;
    std::chrono::milliseconds chunkLimit_;
    EmImageBuffer& buffer_;
    const float* image_ = nullptr;
    std::unique_ptr<EmReplySender> sender_;
};

// The camera step of an EM request: the command's image into the reply (or its Use), asking the client
// (HasGone) just before the camera is used, and Dropped when it has gone.
using EmCameraStep =
    std::function<CameraStep(const CameraCommand& command, ClientWatch& client, EmReply& reply)>;
// The camera step of a TV request: the 512 x 512 frame into reply (left as zeros by the skeleton otherwise).
using TvCameraStep =
    std::function<CameraStep(const CameraCommand& command, ClientWatch& client, uint8_t* reply)>;

// An EM request: a command without an image is closed unanswered; a failed one is answered with zeros of
// its size when the sensor holds that size, else closed unanswered.
RequestStatus ServeEmRequest(ArrivedRequest& request, const RequestSetup& setup, EmImageBuffer& buffer,
                             const EmCameraStep& step);
// A TV request: every command is answered with one frame, zeros when the step gave none, unless dropped.
RequestStatus ServeTvRequest(ArrivedRequest& request, const RequestSetup& setup, uint8_t* reply,
                             const TvCameraStep& step);
