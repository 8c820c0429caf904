/*
 * Builds, serializes and checks the camera protocol's 32-byte request. Fields go to and come from
 * fixed byte offsets through putField and getField. ImageSizeOf derives the binned image size,
 * CommandFitsSensor accepts a command only when that size is positive and the area lies on the
 * sensor, and EmChunkLength gives the byte length of each 1 MiB chunk of an image.
 */
#include "protocol/CameraCommand.h"

#include <algorithm>
#include <limits>

#include "platform/win/SocketRecord.h"

using platform::getField;
using platform::putField;

CameraCommand MakeCameraCommand(int32_t exposureMs, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                int32_t binX, int32_t binY, uint8_t stop) {
    CameraCommand command;
    command.exposureMs = exposureMs;
    command.left = left;
    command.top = top;
    command.right = right;
    command.bottom = bottom;
    command.binX = binX;
    command.binY = binY;
    command.stop = stop;
    return command;
}

CameraCommandBytes EncodeCameraCommand(const CameraCommand& command) {
    CameraCommandBytes bytes{};
    putField(bytes.data(), 0, command.exposureMs);
    putField(bytes.data(), 4, command.left);
    putField(bytes.data(), 8, command.top);
    putField(bytes.data(), 12, command.right);
    putField(bytes.data(), 16, command.bottom);
    putField(bytes.data(), 20, command.binX);
    putField(bytes.data(), 24, command.binY);
    putField(bytes.data(), 28, command.stop);  // bytes 29-31 stay 0
    return bytes;
}

CameraCommand DecodeCameraCommand(const uint8_t* bytes) {
    CameraCommand command;
    command.exposureMs = getField<int32_t>(bytes, 0);
    command.left = getField<int32_t>(bytes, 4);
    command.top = getField<int32_t>(bytes, 8);
    command.right = getField<int32_t>(bytes, 12);
    command.bottom = getField<int32_t>(bytes, 16);
    command.binX = getField<int32_t>(bytes, 20);
    command.binY = getField<int32_t>(bytes, 24);
    // Only byte 28 is read for stop; the reserved bytes of the result stay 0.
    command.stop = getField<uint8_t>(bytes, 28);
    return command;
}

CameraImageSize ImageSizeOf(const CameraCommand& command) {
    if (command.binX < 1 || command.binY < 1) return {};
    // The bounds are inclusive, hence the + 1: left 0, right 1023, binX 2 gives 512. The 64-bit
    // arithmetic keeps right - left from overflowing.
    const int64_t width = (int64_t{command.right} - command.left + 1) / command.binX;
    const int64_t height = (int64_t{command.bottom} - command.top + 1) / command.binY;
    if (width <= 0 || height <= 0) return {};
    // Each side can reach 2^32, so the bound is checked by division before anything is multiplied.
    constexpr int64_t kMostPixels = std::numeric_limits<int32_t>::max() / int64_t{sizeof(float)};
    if (width > kMostPixels / height) return {};
    return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

bool CommandFitsSensor(const CameraCommand& command, int sensorWidth, int sensorHeight) {
    // A positive size also rules out right below left, so with left >= 0 and right < sensorWidth
    // the whole area lies on the sensor.
    return ImageSizeOf(command).width > 0 && command.left >= 0 && command.top >= 0 &&
           command.right < sensorWidth && command.bottom < sensorHeight;
}

int64_t EmChunkLength(int64_t total, int64_t k) {
    const int64_t chunk = static_cast<int64_t>(kEmChunkBytes);
    // For 2.5 MiB the chunks are 1 MiB, 1 MiB and 0.5 MiB, then 0. The lower bound covers every k
    // past the end, and the upper bound covers every chunk before the last.
    return std::clamp<int64_t>(total - k * chunk, 0, chunk);
}
