/*
 * Runs one arrived request from start to reply, with each server supplying only its camera step.
 * ServeEmRequest checks the size, builds a ClientWatch and an EmReply over the port's reusable
 * buffer, and runs the step. It then finishes the request's row and sends the image, zeros, or
 * nothing. EmReply either streams parts of the buffer through a lazily made EmReplySender as the
 * step marks them ready, or sends a camera-held image whole at Finish. ServeTvRequest follows the
 * same order for the fixed TV frame.
 */
#include "camserver/common/CameraRequest.h"

#include <algorithm>
#include <new>

#include "protocol/CameraReply.h"

namespace {

const char* StatusText(RequestStatus status) {
    return status == RequestStatus::Success ? "Success" : "Failed";
}

size_t PixelsOf(CameraImageSize size) {
    return static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
}

ClientWatch WatchOf(ArrivedRequest& request, const RequestSetup& setup) {
    return ClientWatch(request.connection, request.arrived, request.command.exposureMs, setup.clientWait,
                       setup.clock);
}

}  // namespace

// The buffer only grows, so it keeps the largest size asked for. A failed allocation leaves
// capacity 0 and returns null, and the next call tries again.
float* EmImageBuffer::Of(size_t pixels) {
    if (pixels > capacity_) {
        pixels_.reset(new (std::nothrow) float[pixels]);
        capacity_ = pixels_ ? pixels : 0;
    }
    return pixels_ ? pixels_.get() : nullptr;
}

float* EmReply::Buffer() {
    return buffer_.Of(PixelsOf(size_));
}

void EmReply::Ready(size_t pixels) {
    // The sender is created on the first Ready, over Buffer() of the command's size, so a step
    // that only calls Use never creates one.
    if (!sender_) sender_ = std::make_unique<EmReplySender>(connection_, Buffer(), size_, chunkLimit_);
    sender_->Ready(pixels);
}

// With neither a sender nor an image, nothing is sent.
void EmReply::Finish() {
    if (sender_) {
        sender_->Finish();
    } else if (image_) {
        SendEmImage(connection_, image_, size_, chunkLimit_);
    }
}

RequestStatus ServeEmRequest(ArrivedRequest& request, const RequestSetup& setup, EmImageBuffer& buffer,
                             const EmCameraStep& step) {
    const CameraCommand& command = request.command;
    const CameraImageSize size = ImageSizeOf(command);
    // A width of 0 means the command names no image, so no step runs and nothing is sent.
    if (size.width == 0) {
        request.row.Finish("Failed", AcquireAction("Image", size.width, size.height, command));
        return RequestStatus::Failed;
    }
    ClientWatch client = WatchOf(request, setup);
    EmReply reply(request.connection, size, setup.reply, buffer);
    const CameraStep result = step(command, client, reply);
    const std::string action = AcquireAction("Image", result.size.width, result.size.height, command);
    // A dropped request gets its row from the watch's reason and no reply at all.
    if (result.status == RequestStatus::Dropped) {
        request.row.Drop(client, action);
        return result.status;
    }
    // A request that failed before any pixel left is answered with zeros of the command's size, which the
    // sensor bounds; one that failed on the way is cut where it stands.
    if (result.status != RequestStatus::Success && !reply.Started()) {
        // The sensor the camera reported takes precedence over the port's configured sensor.
        const CameraImageSize sensor = result.sensor.value_or(setup.sensor);
        // A 1024 x 1024 command on a 512 x 512 sensor gets no zeros buffer and is closed
        // unanswered.
        float* zeros = size.width <= sensor.width && size.height <= sensor.height ? reply.Buffer() : nullptr;
        if (zeros == nullptr) {
            request.row.Finish("Failed", action);
            return RequestStatus::Failed;
        }
        std::fill(zeros, zeros + PixelsOf(size), 0.0f);
        // The zeros are sent whole at Finish through the Use path, since no sender exists when
        // nothing has started.
        reply.Use(zeros);
    }
    // The row is finished before the reply is sent, so a slow or failing send does not hold back
    // the row.
    request.row.Finish(StatusText(result.status), action);
    reply.Finish();
    return result.status;
}

RequestStatus ServeTvRequest(ArrivedRequest& request, const RequestSetup& setup, uint8_t* reply,
                             const TvCameraStep& step) {
    const CameraCommand& command = request.command;
    ClientWatch client = WatchOf(request, setup);
    const CameraStep result = step(command, client, reply);
    const std::string action = AcquireAction("TV", result.size.width, result.size.height, command);
    if (result.status == RequestStatus::Dropped) {
        request.row.Drop(client, action);
        return result.status;
    }
    // A failed step's frame is overwritten with zeros, whatever the step left in it.
    if (result.status != RequestStatus::Success) std::fill(reply, reply + kTvFrameBytes, uint8_t{0});
    request.row.Finish(StatusText(result.status), action);
    SendTvFrame(request.connection, reply, setup.reply);
    return result.status;
}
